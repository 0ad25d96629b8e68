// A page in a real QWebEngineView, served over HTTP on loopback, reaches
// the web dialing control only from an allowed site: the allowed page's
// dial request arrives at the engine's dial-request socket; a page of
// another site, shown next in the same view, gets no channel and dials
// nothing. The engine's socket has a fixed port, and the web engine must
// stay off the network, so the whole case runs in a forked child inside a
// network namespace with only loopback (needs root; the web engine then
// runs without its sandbox).
#include "dialer/WebViewLoader.h"
#include "engine/EngineMessages.h"
#include "engine/net/UdpSocket.h"
#include "engine/sip/SipQueue.h"
#include "platform/ComRegistration.h"
#include "platform/SettingsStore.h"
#include "platform/Utf16Text.h"
#include "tests/common/QtTestApp.h"
#include "tests/common/TempFolder.h"
#include "tests/engine/SocketTestSupport.h"
#include "tests/webcontrol/bridge/LoopbackHttpServer.h"
#include "webcontrol/AllowedSites.h"

#include <QWidget>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

bool BringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ::close(fd);
    return up;
}

// The page's title once its script has set it (the view's "title"
// property; the test does not link Qt WebEngine).
std::string TitleAfterLoad(IWebView* view, const std::string& url, const std::string& before) {
    view->Navigate(QString::fromStdString(url));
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
    if (::unshare(CLONE_NEWNET) != 0 || !BringLoopbackUp()) {
        return "no network namespace of our own";
    }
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
    const std::map<std::string, std::string> pages = {{"/dial.html", kDialPage}};
    LoopbackHttpServer allowed(pages);
    LoopbackHttpServer other(pages);
    if (allowed.Port() == 0 || other.Port() == 0) {
        return "no HTTP server";
    }
    platform::SettingsStore::Instance().SetValue(
        platform::Hive::CurrentUser, kAllowedSitesKey, kAllowedSitesValue,
        platform::SettingValue::String(
            platform::Utf8ToUtf16("https://www.provider.example " + allowed.Url(""))));

    CSyncLock lock;
    CSipQueue queue;
    CUdpSocket dial(DIAL_REQUEST_PORT, LOCAL_SOCKET_MIN_LENGTH, false,
                    CUdpSocket::BindAddress::Loopback);
    if (dial.Open() != 0) {
        return "cannot open the dial-request socket";
    }
    dial.Rebind(DIAL_REQUEST_PORT, &lock, &queue);
    dial.StartReceiveThread();

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TestApp();
    IWebViewModule* module = LoadWebViewModule(WEB_MODULE);
    if (module == nullptr) {
        return "cannot load the web view module";
    }
    QWidget parent;
    IWebView* view = module->CreateWebView(&parent);
    if (view == nullptr) {
        return "no web view";
    }
    view->Widget()->resize(400, 300);
    std::ostringstream fault;

    const std::string first = TitleAfterLoad(view, allowed.Url("/dial.html"), "");
    if (first != "called index=-1") {
        fault << "allowed page: title '" << first << "'; ";
    }
    auto item = sockettest::WaitForItem(queue, 5000);
    if (item == nullptr) {
        fault << "the allowed page's dial request did not arrive; ";
    } else if (*item->text != "5550123" || item->kind != ENGINE_DGRAM_LOCAL ||
               item->sourcePort != 65001) {
        fault << "got '" << *item->text << "' kind " << item->kind << " from port "
              << item->sourcePort << "; ";
    }

    const std::string second = TitleAfterLoad(view, other.Url("/dial.html"), first);
    if (second != "no channel") {
        fault << "other site's page: title '" << second << "'; ";
    }
    if (sockettest::WaitForItem(queue, 1500) != nullptr) {
        fault << "the other site's page dialled; ";
    }
    return fault.str();
}

TEST(WebView, AllowedPageDialsAndOtherSitesAreRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for a network namespace of its own";
    }
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(pipeFds[0]);
        const std::string fault = AllowedPageDialsAndOthersAreRefused();
        if (!fault.empty() && ::write(pipeFds[1], fault.data(), fault.size()) < 0) {
            ::_exit(2);
        }
        ::_exit(fault.empty() ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string fault;
    char buf[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) {
        fault.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << fault;
}

} // namespace
