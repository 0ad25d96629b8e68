// libcurl, opened with dlopen at the first download. A subscriber who has
// not logged in yet never maps it nor the two TLS libraries, Kerberos, LDAP
// and SSH libraries behind it (a quarter of the objects a start would map
// otherwise), and the program's window comes up without waiting for them.
#pragma once

#include <curl/curl.h>

struct CurlLibrary {
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_multi_init) multiInit = nullptr;
    decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&curl_multi_perform) multiPerform = nullptr;
    decltype(&curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&curl_multi_poll) multiPoll = nullptr;
    decltype(&curl_multi_wakeup) multiWakeup = nullptr;
    decltype(&curl_multi_cleanup) multiCleanup = nullptr;
};

// Opens and starts the library on the first call (any thread); null, with
// one line on the error output, when it is missing, lacks a function above,
// does not speak TLS, cannot be started beside other threads, or fails to
// start.
const CurlLibrary* LoadCurl();
