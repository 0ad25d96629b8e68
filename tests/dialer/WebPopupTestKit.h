// What the pop-up tests share: the provider's page they show, and the web
// engine's settings for a test machine.
#pragma once

#include <cstdlib>
#include <string>

namespace dialertest {

// Dials 5550123 through the web dialing control as soon as the page's
// channel is there, and says in its title whether it could.

constexpr const char* kDialPage = R"(<!doctype html><html><head><title>loading</title></head><body>
<script>
if (typeof qt === 'undefined' || !qt.webChannelTransport) {
  document.title = 'no channel';
} else {
  new QWebChannel(qt.webChannelTransport, function (channel) {
    channel.objects.zemo.Call('5550123', function () { document.title = 'called'; });
  });
}
</script></body></html>)";

// The web helper's engine without GPU, background traffic or proxy; under a
// sanitizer build the helper runs the web engine, whose sized deletes do not
// match its allocations. Its sandbox stays on: for a test run as an
// ordinary user.
inline constexpr const char* kQuietWebEngineFlags =
    "--disable-gpu --disable-background-networking --disable-component-update --disable-sync "
    "--no-proxy-server --no-first-run";

inline void SetSandboxedWebEngineForTests() {
    ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    ::setenv("ASAN_OPTIONS", "new_delete_type_mismatch=0:detect_leaks=0", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", kQuietWebEngineFlags, 1);
}

// The same without the sandbox, which refuses root (the tests run as root).
inline void SetWebEngineForTests() {
    SetSandboxedWebEngineForTests();
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS",
             (std::string("--no-sandbox ") + kQuietWebEngineFlags).c_str(), 1);
}

} // namespace dialertest
