/*
 * Opens libcurl at run time and fills a table of function pointers that the downloader calls
 * through. LoadCurl runs Open once and keeps its result, good or bad. Open hands the table out
 * only after every symbol is bound, the needed features are present and curl's global start has
 * succeeded, so a non-null result is ready for use.
 */
#include "dialer/provisioning/CurlLibrary.h"

#include "platform/DynamicSymbol.h"
#include "platform/SupportLog.h"

using platform::BindSymbol;

namespace {

const CurlLibrary* Open() {
    // Kept open for the process's life: its global state is started once.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    // Used only while starting the library, so these two stay out of the table.
    decltype(&curl_version_info) versionInfo = nullptr;
    decltype(&curl_global_init) globalInit = nullptr;
    static CurlLibrary l;
    // Binding stops at the first missing symbol. The table may then be half filled, but null is
    // returned and no caller sees it.
    const bool bound = BindSymbol(handle, "curl_version_info", versionInfo) &&
                       BindSymbol(handle, "curl_global_init", globalInit) &&
                       BindSymbol(handle, "curl_easy_init", l.easyInit) &&
                       BindSymbol(handle, "curl_easy_setopt", l.easySetopt) &&
                       BindSymbol(handle, "curl_easy_getinfo", l.easyGetinfo) &&
                       BindSymbol(handle, "curl_easy_cleanup", l.easyCleanup) &&
                       BindSymbol(handle, "curl_multi_init", l.multiInit) &&
                       BindSymbol(handle, "curl_multi_add_handle", l.multiAddHandle) &&
                       BindSymbol(handle, "curl_multi_remove_handle", l.multiRemoveHandle) &&
                       BindSymbol(handle, "curl_multi_perform", l.multiPerform) &&
                       BindSymbol(handle, "curl_multi_info_read", l.multiInfoRead) &&
                       BindSymbol(handle, "curl_multi_poll", l.multiPoll) &&
                       BindSymbol(handle, "curl_multi_wakeup", l.multiWakeup) &&
                       BindSymbol(handle, "curl_multi_cleanup", l.multiCleanup);
    if (!bound)
        return nullptr;
    // Started now, beside the program's other threads, and asked for the
    // provider's HTTPS.
    const curl_version_info_data* info = versionInfo(CURLVERSION_NOW);
    const int needed = CURL_VERSION_THREADSAFE | CURL_VERSION_SSL;
    // Both bits must be set, hence the comparison with the whole mask. The global start comes
    // last, so it is not attempted on a library without thread-safe start or TLS.
    if (info == nullptr || (info->features & needed) != needed ||
        globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return nullptr;
    return &l;
}

} // namespace

const CurlLibrary* LoadCurl() {
    // A local static is initialised once even when several threads arrive together; the others
    // wait. A failure is kept too, so it is logged once and not retried until the program
    // restarts.
    static const CurlLibrary* const library = [] {
        const CurlLibrary* opened = Open();
        if (opened == nullptr)
            platform::SupportLog("the network library libcurl.so.4 (thread-safe, with TLS) "
                                 "cannot be used: nothing can be downloaded");
        return opened;
    }();
    return library;
}
