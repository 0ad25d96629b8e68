// A libcurl.so.4 that the downloader must refuse: every function it binds
// is here, but the library says it lacks what FAKE_CURL_FEATURES leaves
// out (TLS, or a thread-safe start-up). Nothing here is ever asked to
// transfer.
#include <curl/curl.h>

extern "C" {

curl_version_info_data* curl_version_info(CURLversion) {
    static curl_version_info_data info{};
    info.age = CURLVERSION_NOW;
    info.version = "0.0.0-refused";
    info.features = FAKE_CURL_FEATURES;
    return &info;
}

CURLcode curl_global_init(long) { return CURLE_OK; }
CURL* curl_easy_init() { return nullptr; }
CURLcode curl_easy_setopt(CURL*, CURLoption, ...) { return CURLE_FAILED_INIT; }
CURLcode curl_easy_getinfo(CURL*, CURLINFO, ...) { return CURLE_FAILED_INIT; }
void curl_easy_cleanup(CURL*) {}
CURLM* curl_multi_init() { return nullptr; }
CURLMcode curl_multi_add_handle(CURLM*, CURL*) { return CURLM_BAD_HANDLE; }
CURLMcode curl_multi_remove_handle(CURLM*, CURL*) { return CURLM_BAD_HANDLE; }
CURLMcode curl_multi_perform(CURLM*, int*) { return CURLM_BAD_HANDLE; }
CURLMsg* curl_multi_info_read(CURLM*, int*) { return nullptr; }
CURLMcode curl_multi_poll(CURLM*, curl_waitfd[], unsigned int, int, int*) { return CURLM_BAD_HANDLE; }
CURLMcode curl_multi_wakeup(CURLM*) { return CURLM_BAD_HANDLE; }
CURLMcode curl_multi_cleanup(CURLM*) { return CURLM_BAD_HANDLE; }

} // extern "C"
