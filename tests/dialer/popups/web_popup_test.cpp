// Web pop-ups of the main window in a real web view. A link button's
// pop-up opens the provider's page at its built address (with "?d="); the
// page, from an allowed site, reaches the web dialing control and dials:
// the request arrives at the engine's dial-request socket. A promotion from
// another site gets no control and dials nothing. Closing pop-ups deletes
// them. The dial-request port is fixed and the web engine must stay off the
// network, so the case runs in a forked child inside a network namespace
// with only loopback (needs root; the web engine then runs without its
// sandbox).
#include "dialer/WebDlg.h"
#include "dialer/WebLinks.h"
#include "dialer/WebPopups.h"
#include "dialer/WebViewLoader.h"
#include "engine/EngineMessages.h"
#include "engine/net/UdpSocket.h"
#include "engine/sip/SipQueue.h"
#include "platform/ComRegistration.h"
#include "platform/SettingsStore.h"
#include "platform/Utf16Text.h"
#include "shell/StringScrambler.h"
#include "tests/common/NamespaceChild.h"
#include "tests/common/QtTestApp.h"
#include "tests/common/TempFolder.h"
#include "tests/common/WebEngineSanitizerOptions.h"
#include "tests/engine/SocketTestSupport.h"
#include "tests/webcontrol/bridge/LoopbackHttpServer.h"
#include "webcontrol/AllowedSites.h"

#include <QPointer>
#include <QWidget>

#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <sstream>

namespace {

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

// The title the page's script sets (the view is the pop-up's child).
std::string TitleOf(CWebDlg* popup) {
    for (QWidget* child : popup->findChildren<QWidget*>())
        if (child->property("title").isValid())
            return child->property("title").toString().toStdString();
    return {};
}

std::string WaitForTitle(CWebDlg* popup) {
    std::string title;
    PumpUntil(
        [&] {
            title = TitleOf(popup);
            return title == "called" || title == "no channel";
        },
        60000);
    return title;
}

std::string PopupsDialOnlyFromAllowedSites() {
    hbtest::TempFolder config;
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS",
             "--no-sandbox --disable-gpu --disable-background-networking "
             "--disable-component-update --disable-sync --no-proxy-server --no-first-run",
             1);
    std::string error;
    char library[PATH_MAX];
    if (::realpath(ZEMO_LIBRARY, library) == nullptr ||
        platform::RunServerRegistration(library, false, error) != platform::S_OK)
        return "cannot register the control: " + error;

    const CStringScrambler scrambler(std::string("popup-key"));
    // The provider's link page answers only at the address with "?d=".
    const QString query = BuildWebUrl(QStringLiteral("/links.php"), QStringLiteral("12345"),
                                      QStringLiteral("9876"), QStringLiteral("D1"), 23, scrambler);
    using Pages = std::map<std::string, std::string>;
    LoopbackHttpServer provider(Pages{{query.toStdString(), kDialPage}});
    LoopbackHttpServer other(Pages{{"/promo.html", kDialPage}});
    if (provider.Port() == 0 || other.Port() == 0)
        return "no HTTP server";
    platform::SettingsStore::Instance().SetValue(
        platform::Hive::CurrentUser, kAllowedSitesKey, kAllowedSitesValue,
        platform::SettingValue::String(platform::Utf8ToUtf16(provider.Url(""))));

    CSyncLock lock;
    CSipQueue queue;
    CUdpSocket dial(DIAL_REQUEST_PORT, LOCAL_SOCKET_MIN_LENGTH, false,
                    CUdpSocket::BindAddress::Loopback);
    if (dial.Open() != 0)
        return "cannot open the dial-request socket";
    dial.Rebind(DIAL_REQUEST_PORT, &lock, &queue);
    dial.StartReceiveThread();

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TestApp();
    if (LoadWebViewModule(WEB_MODULE) == nullptr)
        return "cannot load the web view module";
    QWidget mainWindow;
    mainWindow.setGeometry(100, 100, 200, 300);
    CWebPopups popups(mainWindow, [&](int urlId) {
        return BuildWebUrl(QString::fromStdString(provider.Url("/links.php")),
                           QStringLiteral("12345"), QStringLiteral("9876"), QStringLiteral("D1"),
                           urlId, scrambler);
    });
    std::ostringstream fault;

    // A link button: placement and built address.
    popups.ShowBrowserPopup(QStringLiteral("Rates"), 500, 400, 23);
    std::vector<CWebDlg*> open = popups.OpenPopups();
    if (open.size() != 1)
        return "no pop-up listed";
    QPointer<CWebDlg> link = open[0];
    if (link->windowTitle() != QStringLiteral("Rates"))
        fault << "title '" << link->windowTitle().toStdString() << "'; ";
    if (const std::string t = WaitForTitle(link); t != "called")
        fault << "link page: title '" << t << "'; ";
    auto item = sockettest::WaitForItem(queue, 5000);
    if (item == nullptr)
        fault << "the link page's dial request did not arrive; ";
    else if (*item->text != "5550123" || item->kind != ENGINE_DGRAM_LOCAL)
        fault << "got '" << *item->text << "'; ";

    // A promotion: another site, explicit place.
    QPointer<CWebDlg> promo =
        popups.ShowBrowserPopup(QString::fromStdString(other.Url("/promo.html")), 10, 20, 300, 200,
                                false, QStringLiteral("Promo"), false, 0);
    if (promo->geometry() != QRect(10, 20, 300, 200))
        fault << "promotion not at its place; ";
    if (const std::string t = WaitForTitle(promo); t != "no channel")
        fault << "other site: title '" << t << "'; ";
    if (sockettest::WaitForItem(queue, 1500) != nullptr)
        fault << "the other site's page dialled; ";

    // Closed from the frame: deleted and off the list.
    promo->close();
    PumpUntil([&] { return promo.isNull(); }, 5000);
    if (!promo.isNull() || popups.OpenPopups().size() != 1)
        fault << "a pop-up closed from its frame stays; ";
    popups.CloseBrowserPopups();
    if (!link.isNull() || !popups.OpenPopups().empty())
        fault << "CloseBrowserPopups left a pop-up; ";
    return fault.str();
}

TEST(WebPopups, LinkPageDialsFromAnAllowedSitePromotionFromAnotherDoesNot) {
    nstest::RunInOwnNetworkNamespace(PopupsDialOnlyFromAllowedSites);
}

} // namespace
