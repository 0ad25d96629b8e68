// A page in a real QWebEngineView, served over HTTP on loopback, reaches
// the web dialing control only from an allowed site: the allowed page's
// dial request arrives at the engine's dial-request socket; a page of
// another site, shown next in the same view, gets no channel and dials
// nothing, and so do a frame of another site inside an allowed page and an
// allowed page whose site is taken off the list before it calls. The
// engine's socket has a fixed port, and the web engine must stay off the
// network, so the whole case runs in a forked child inside a network
// namespace with only loopback (needs root; the web engine then runs
// without its sandbox).
#include "dialer/popups/WebViewLoader.h"
#include "engine/net/LocalDialSocket.h"
#include "platform/ComRegistration.h"
#include "platform/DialRequestChannel.h"
#include "platform/SettingsStore.h"
#include "platform/Utf16Text.h"
#include "tests/common/NamespaceChild.h"
#include "tests/common/QtTestApp.h"
#include "tests/common/TempFolder.h"
#include "tests/common/WebEngineSanitizerOptions.h"
#include "tests/engine/DialRequestSink.h"
#include "tests/webcontrol/bridge/LoopbackHttpServer.h"
#include "webcontrol/AllowedSites.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>

namespace {

// Dials once the channel is there and shows the outcome in its title.
constexpr const char* kDialPage = R"(<!doctype html><html><head><title>loading</title></head><body>
<script>
if (typeof qt === 'undefined' || !qt.webChannelTransport) {
  document.title = 'no channel';
} else {
  new QWebChannel(qt.webChannelTransport, function (channel) {
    var zemo = channel.objects.zemo;
    zemo.GetDeviceIndex('no such device', function (index) {
      zemo.Call('5550123', function () { document.title = 'called index=' + index; });
    });
  });
}
</script></body></html>)";

// Gets the channel, then dials a while later (by then the test has taken
// its site off the list).
constexpr const char* kLatePage = R"(<!doctype html><html><head><title>loading</title></head><body>
<script>
new QWebChannel(qt.webChannelTransport, function (channel) {
  document.title = 'ready';
  setTimeout(function () {
    channel.objects.zemo.Call('5550177', function () { document.title = 'late call made'; });
  }, 1500);
});
</script></body></html>)";

void SetAllowedSites(const std::string& list) {
    platform::SettingsStore::Instance().SetValue(
        platform::Hive::CurrentUser, kAllowedSitesKey, kAllowedSitesValue,
        platform::SettingValue::String(platform::Utf8ToUtf16(list)));
}

// A page of another site inside an allowed page tries to dial from its
// frame (the channel is the top page's only).
constexpr const char* kFramePage = R"(<!doctype html><html><body><script>
if (typeof qt !== 'undefined' && qt.webChannelTransport) {
  new QWebChannel(qt.webChannelTransport, function (channel) { channel.objects.zemo.Call('5550199'); });
}
</script></body></html>)";

// The page's title once its script has set it (after loading `url`, when
// one is given) (the view's "title"
// property; the test does not link Qt WebEngine).
std::string TitleAfterLoad(IWebView* view, const std::string& url, const std::string& before) {
    if (!url.empty()) {
        view->Navigate(QString::fromStdString(url));
    }
    std::string title;
    PumpUntil(
        [&] {
            title = view->Widget()->property("title").toString().toStdString();
            return title != before && title != "loading" && !title.empty() &&
                   title.find("127.0.0.1") == std::string::npos;
        },
        60000);
    return title;
}

std::string AllowedPageDialsAndOthersAreRefused() {
    hbtest::TempFolder config;
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ::setenv(
        "QTWEBENGINE_CHROMIUM_FLAGS",
        "--no-sandbox --disable-gpu --disable-background-networking --disable-component-update "
        "--disable-sync --no-proxy-server --no-first-run",
        1);

    std::string error;
    char library[PATH_MAX];
    if (::realpath(ZEMO_LIBRARY, library) == nullptr ||
        platform::RunServerRegistration(library, false, error) != platform::S_OK) {
        return "cannot register the control: " + error;
    }
    std::map<std::string, std::string> pages = {
        {"/dial.html", kDialPage}, {"/frame.html", kFramePage}, {"/late.html", kLatePage}};
    LoopbackHttpServer other(pages);
    pages["/framed.html"] =
        "<!doctype html><html><head><title>framed</title></head><body><iframe src='" +
        other.Url("/frame.html") + "'></iframe></body></html>";
    LoopbackHttpServer allowed(pages);
    if (allowed.Port() == 0 || other.Port() == 0) {
        return "no HTTP server";
    }
    SetAllowedSites("https://www.provider.example " + allowed.Url(""));

    // The engine's dial-request socket, in a runtime folder of the test's
    // own where the control (and the programs started here) find it.
    hbtest::TempFolder runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    sockettest::DialRequestSink dialRequests;
    CLocalDialSocket dial(platform::DialRequestSocketPath());
    if (dial.Open() != 0) {
        return "cannot open the dial-request socket";
    }
    dialRequests.Attach(dial);
    dial.StartReceiveThread();

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TestApp();
    IWebViewModule* module = LoadWebViewModule(WEB_MODULE);
    if (module == nullptr) {
        return "cannot load the web view module";
    }
    // Left to the child's _exit: tearing the web engine down is no part
    // of the test.
    auto* parent = new QWidget;
    IWebView* view = module->CreateWebView(parent);
    if (view == nullptr) {
        return "no web view";
    }
    view->Widget()->resize(400, 300);
    std::ostringstream fault;

    const std::string first = TitleAfterLoad(view, allowed.Url("/dial.html"), "");
    if (first != "called index=-1") {
        fault << "allowed page: title '" << first << "'; ";
    }
    auto item = dialRequests.Next();
    if (!item) {
        fault << "the allowed page's dial request did not arrive; ";
    } else if (*item != "5550123") {
        fault << "got '" << *item << "'; ";
    }

    const std::string second = TitleAfterLoad(view, other.Url("/dial.html"), first);
    if (second != "no channel") {
        fault << "other site's page: title '" << second << "'; ";
    }

    const std::string third = TitleAfterLoad(view, allowed.Url("/framed.html"), second);
    if (third != "framed") {
        fault << "framed page: title '" << third << "'; ";
    }

    // The list is read again at every call: a page whose site was taken
    // off it while it was shown dials nothing.
    const std::string fourth = TitleAfterLoad(view, allowed.Url("/late.html"), third);
    if (fourth != "ready") {
        fault << "late page: title '" << fourth << "'; ";
    }
    SetAllowedSites("https://www.provider.example");
    const std::string fifth = TitleAfterLoad(view, {}, fourth);
    if (fifth != "late call made") {
        fault << "late page: title '" << fifth << "'; ";
    }
    // The allowed page dials once more: what the other site's page, the
    // frame or the late page sent would come before it.
    SetAllowedSites("https://www.provider.example " + allowed.Url(""));
    const std::string sixth = TitleAfterLoad(view, allowed.Url("/dial.html"), fifth);
    if (sixth != "called index=-1") {
        fault << "allowed page again: title '" << sixth << "'; ";
    }
    auto last = dialRequests.Next();
    if (!last) {
        fault << "the last dial request did not arrive; ";
    } else if (*last != "5550123") {
        fault << "a refused page (other site, frame or late) dialled '" << *last << "'; ";
    }
    return fault.str();
}

TEST(WebView, AllowedPageDialsAndOtherSitesAreRefused) {
    nstest::RunInOwnNetworkNamespace(AllowedPageDialsAndOthersAreRefused);
}

} // namespace
