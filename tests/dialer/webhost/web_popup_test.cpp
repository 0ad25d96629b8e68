// Web pop-ups of the main window, shown by the web helper in a real web
// view. A link button's pop-up opens the provider's page at its built
// address (with "?d="); the page, from an allowed site, reaches the web
// dialing control and dials: the request arrives at the engine's
// dial-request socket. A promotion from another site loads, gets no control
// and dials nothing. Closing pop-ups deletes them; the helper ends with the
// last one, a helper that dies takes its pop-ups with it and is told to the
// user, and the dialer's
// own process never maps Qt WebEngine. The dial-request port is fixed and
// the web engine must stay off the network, so the case runs in a forked
// child inside a network namespace with only loopback (needs root; the web
// engine then runs without its sandbox).
#include "dialer/popups/WebDlg.h"
#include "dialer/popups/WebHost.h"
#include "dialer/popups/WebLinks.h"
#include "dialer/popups/WebPopups.h"
#include "engine/net/LocalDialSocket.h"
#include "platform/ComRegistration.h"
#include "platform/DialRequestChannel.h"
#include "platform/SettingsStore.h"
#include "platform/Utf16Text.h"
#include "shell/StringScrambler.h"
#include "tests/common/LibraryMapped.h"
#include "tests/common/NamespaceChild.h"
#include "tests/common/QtTestApp.h"
#include "tests/common/TempFolder.h"
#include "tests/dialer/WebPopupTestKit.h"
#include "tests/engine/DialRequestSink.h"
#include "tests/webcontrol/bridge/LoopbackHttpServer.h"
#include "webcontrol/AllowedSites.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QWidget>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

namespace {

using dialertest::kDialPage;

// True once the pop-up's page has loaded (false: it failed or the pop-up went).
bool WaitForLoad(CWebDlg* popup) {
    QPointer<CWebDlg> watched = popup;
    bool loaded = false;
    QObject::connect(popup, &CWebDlg::LoadFinished, [&loaded](bool ok) { loaded = ok; });
    PumpUntil([&] { return loaded || watched.isNull(); }, 60000);
    return loaded;
}

// This process's children (every thread's list).
std::vector<pid_t> Children() {
    std::vector<pid_t> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray& pid : children.readAll().simplified().split(' '))
                if (!pid.isEmpty())
                    out.push_back(static_cast<pid_t>(pid.toInt()));
    }
    return out;
}

std::string PopupsDialOnlyFromAllowedSites() {
    hbtest::TempFolder config;
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    dialertest::SetWebEngineForTests();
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

    // The engine's dial-request socket, in a runtime folder of the test's
    // own where the control (and the programs started here) find it.
    hbtest::TempFolder runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    sockettest::DialRequestSink dialRequests;
    CLocalDialSocket dial(platform::DialRequestSocketPath());
    if (dial.Open() != 0)
        return "cannot open the dial-request socket";
    dialRequests.Attach(dial);
    dial.StartReceiveThread();

    TestApp();
    QWidget mainWindow;
    mainWindow.setGeometry(100, 100, 200, 300);
    UseWebHostProgram(QStringLiteral(WEB_HOST));
    std::vector<PopupFailure> unshown;
    CWebPopups popups(
        mainWindow,
        [&](int urlId) {
            return BuildWebUrl(QString::fromStdString(provider.Url("/links.php")),
                               QStringLiteral("12345"), QStringLiteral("9876"),
                               QStringLiteral("D1"), urlId, scrambler);
        },
        [&](PopupFailure failure) { unshown.push_back(failure); });
    std::ostringstream fault;

    // A link button: placement and built address.
    popups.ShowBrowserPopup(QStringLiteral("Rates"), 500, 400, 23);
    std::vector<CWebDlg*> open = popups.OpenPopups();
    if (open.size() != 1)
        return "no pop-up listed";
    QPointer<CWebDlg> link = open[0];
    if (link->windowTitle() != QStringLiteral("Rates"))
        fault << "title '" << link->windowTitle().toStdString() << "'; ";
    if (!WaitForLoad(link))
        fault << "the link page did not load; ";
    auto item = dialRequests.Next(10000);
    if (!item)
        fault << "the link page's dial request did not arrive; ";
    else if (*item != "5550123")
        fault << "got '" << *item << "'; ";

    // A promotion: another site, explicit place.
    QPointer<CWebDlg> promo =
        popups.ShowBrowserPopup(QString::fromStdString(other.Url("/promo.html")), 10, 20, 300, 200,
                                false, QStringLiteral("Promo"), false, 0);
    if (promo->geometry() != QRect(10, 20, 300, 200))
        fault << "promotion not at its place; ";
    if (!WaitForLoad(promo))
        fault << "the other site's page did not load; ";
    if (dialRequests.Next(1500))
        fault << "the other site's page dialled; ";

    // Closed from the frame: deleted and off the list.
    promo->close();
    PumpUntil([&] { return promo.isNull(); }, 5000);
    if (!promo.isNull() || popups.OpenPopups().size() != 1)
        fault << "a pop-up closed from its frame stays; ";
    if (!popups.HostRunning())
        fault << "the helper ended with a pop-up open; ";
    popups.CloseBrowserPopups();
    if (!link.isNull() || !popups.OpenPopups().empty())
        fault << "CloseBrowserPopups left a pop-up; ";
    if (popups.HostRunning() || !PumpUntil([] { return Children().empty(); }, 15000))
        fault << "the helper outlived the last pop-up; ";

    // A helper that dies takes its pop-ups with it; the next pop-up starts
    // a new one.
    QPointer<CWebDlg> lost =
        popups.ShowBrowserPopup(QString::fromStdString(other.Url("/promo.html")), 0, 0, 300, 200,
                                false, QStringLiteral("Lost"), false, 0);
    WaitForLoad(lost);
    for (const pid_t child : Children())
        ::kill(child, SIGKILL);
    if (!PumpUntil([&] { return lost.isNull() && popups.OpenPopups().empty(); }, 10000))
        fault << "a pop-up outlived its helper; ";
    if (!PumpUntil([&] { return !unshown.empty(); }, 10000) ||
        unshown != std::vector<PopupFailure>{PopupFailure::HelperEnded})
        fault << "the helper's end was not told once; ";
    QPointer<CWebDlg> again =
        popups.ShowBrowserPopup(QString::fromStdString(other.Url("/promo.html")), 0, 0, 300, 200,
                                false, QStringLiteral("Again"), false, 0);
    if (!WaitForLoad(again))
        fault << "no pop-up after a helper died; ";
    popups.CloseBrowserPopups();
    if (hbtest::LibraryMapped("libQt6WebEngineCore"))
        fault << "the dialer's own process loaded Qt WebEngine; ";
    return fault.str();
}

TEST(WebPopups, LinkPageDialsFromAnAllowedSitePromotionFromAnotherDoesNot) {
    nstest::RunInOwnNetworkNamespace(PopupsDialOnlyFromAllowedSites);
}

// An ordinary user's pop-up, with the web engine's sandbox on, opens and
// loads its page, and the web helper keeps the error output to support log
// lines (the web engine's start-up report and its browser's log stay out).
// Run by tests/lab/popup_user_session_test.sh as a user of its own, on a
// virtual X server inside a network namespace with only loopback; skipped
// elsewhere.
TEST(WebPopupsAsUser, APopupOpensWithTheSandboxOnAndNothingIsSaid) {
    if (std::getenv("HB_POPUP_USER_SESSION") == nullptr)
        GTEST_SKIP() << "run by tests/lab/popup_user_session_test.sh";
    ASSERT_NE(::geteuid(), 0u) << "meant for an ordinary user";
    hbtest::TempFolder config;
    hbtest::TempFolder runtime;
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    dialertest::SetSandboxedWebEngineForTests();
    LoopbackHttpServer site(std::map<std::string, std::string>{{"/page.html", kDialPage}});
    ASSERT_NE(site.Port(), 0);

    TestApp();
    QWidget mainWindow;
    mainWindow.setGeometry(100, 100, 200, 300);
    UseWebHostProgram(QStringLiteral(WEB_HOST));
    std::vector<PopupFailure> unshown;
    testing::internal::CaptureStderr();
    {
        CWebPopups popups(
            mainWindow, [](int) { return QString(); },
            [&](PopupFailure failure) { unshown.push_back(failure); });
        QPointer<CWebDlg> popup =
            popups.ShowBrowserPopup(QString::fromStdString(site.Url("/page.html")), 10, 20, 300,
                                    200, false, QStringLiteral("Page"), false, 0);
        EXPECT_NE(popup, nullptr);
        EXPECT_TRUE(popup && WaitForLoad(popup)) << "the pop-up's page did not load";
        EXPECT_TRUE(popups.HostRunning());
        popups.CloseBrowserPopups();
        // Everything the helper says is said before it ends.
        EXPECT_TRUE(PumpUntil([] { return Children().empty(); }, 15000));
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(unshown.empty());
    const std::regex supportLine("Halvix_Brio \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC: .*");
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.empty() || std::regex_match(line, supportLine)) << "said: " << line;
}

} // namespace
