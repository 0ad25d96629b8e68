// The sites whose pages may script the control: the installation setting
// "AllowedSites" under HKEY_CURRENT_USER "Software\DEZO\DEZO", a list of
// origins ("https://www.example.net") separated by spaces, commas or
// semicolons. Without the setting no page may script the control.
//
// A page is from an allowed site when its address has the same scheme,
// host and port (the scheme's default port when none is written) as an
// entry. Only http and https addresses have a site. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kAllowedSitesKey = "Software\\DEZO\\DEZO";
inline constexpr const char* kAllowedSitesValue = "AllowedSites";

struct WebOrigin {
    std::string scheme; // lower case
    std::string host;   // lower case
    int port = 0;
    bool operator==(const WebOrigin&) const = default;
};

// The origin of an http or https address, or nullopt.
std::optional<WebOrigin> OriginOf(std::string_view url);

// The origins of the list's entries (entries that are not http or https
// addresses are skipped).
std::vector<WebOrigin> ParseAllowedSites(std::string_view list);

// The setting as it is now.
std::vector<WebOrigin> ReadAllowedSites();

bool IsAllowedPage(std::string_view url, const std::vector<WebOrigin>& sites);
