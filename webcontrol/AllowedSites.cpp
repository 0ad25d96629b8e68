#include "webcontrol/AllowedSites.h"

#include "platform/SettingsStore.h"
#include "platform/Utf16Text.h"

#include <algorithm>
#include <charconv>

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return out;
}

} // namespace

std::optional<WebOrigin> OriginOf(std::string_view url) {
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    WebOrigin origin;
    origin.scheme = Lower(url.substr(0, colon));
    if (origin.scheme == "http") {
        origin.port = 80;
    } else if (origin.scheme == "https") {
        origin.port = 443;
    } else {
        return std::nullopt;
    }
    std::string_view authority = url.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    // The host follows the last '@': "https://a.example@b.example/" is b.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') {
                return std::nullopt;
            }
            port = authority.substr(close + 2);
        }
    } else if (const std::size_t portColon = authority.find(':');
               portColon != std::string_view::npos) {
        host = authority.substr(0, portColon);
        port = authority.substr(portColon + 1);
    }
    if (host.empty()) {
        return std::nullopt;
    }
    if (!port.empty()) {
        int number = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (ec != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535) {
            return std::nullopt;
        }
        origin.port = number;
    }
    origin.host = Lower(host);
    return origin;
}

std::vector<WebOrigin> ParseAllowedSites(std::string_view list) {
    std::vector<WebOrigin> sites;
    std::size_t pos = 0;
    while (pos < list.size()) {
        const std::size_t end = std::min(list.find_first_of(" \t,;", pos), list.size());
        if (std::optional<WebOrigin> origin = OriginOf(list.substr(pos, end - pos))) {
            sites.push_back(*origin);
        }
        pos = end + 1;
    }
    return sites;
}

std::vector<WebOrigin> ReadAllowedSites() {
    const std::optional<platform::SettingValue> value =
        platform::SettingsStore::Instance().GetValue(platform::Hive::CurrentUser, kAllowedSitesKey,
                                                     kAllowedSitesValue);
    if (!value) {
        return {};
    }
    return ParseAllowedSites(platform::Utf16ToUtf8(platform::SettingText(*value)));
}

bool IsAllowedPage(std::string_view url, const std::vector<WebOrigin>& sites) {
    const std::optional<WebOrigin> origin = OriginOf(url);
    return origin && std::find(sites.begin(), sites.end(), *origin) != sites.end();
}
