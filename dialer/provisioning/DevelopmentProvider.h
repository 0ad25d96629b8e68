// A development provider in place of the skin's: one service that answers
// every provisioning request, and the certificate authority to trust for
// it, and where its web pages are. The tests set it; the program sets it
// from HB_PROVIDER_URL, HB_PROVIDER_CA and HB_PROVIDER_PAGES_URL only when
// built with the CMake option HB_DEV_PROVIDER
// (make run and its local provider). A build that is shipped leaves that
// option off, so that nothing in the environment can send the subscriber's
// credentials to another address.
//
// UI thread only.
#pragma once

#include <QString>

#include <optional>
#include <string>

struct DevelopmentProvider {
    QString url;        // replaces the skin's three provisioning endpoints
    std::string caFile; // "" : the system's certificate authorities
    QString pagesUrl;   // "" : the skin's web link address
};

void SetDevelopmentProvider(std::optional<DevelopmentProvider> provider);
const std::optional<DevelopmentProvider>& CurrentDevelopmentProvider();
