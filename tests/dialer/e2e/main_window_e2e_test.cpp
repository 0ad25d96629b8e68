// The real main window end to end, with the real engine, the local provider
// (login, web pages, content files, upgrade offers) and SIPp as the
// provider's proxy:
// - a link button's pop-up shows the provider's page, which dials through
//   the web dialing control; the dial reaches the engine's dial-request
//   socket and becomes a call that SIPp answers; then the proxy's content
//   NOTIFY makes the window ask the provider for the content, fetch it into
//   the content folder and list it in the ring list;
// - the upgrade offers of a login: an optional one declined (the login goes
//   on), a required one accepted after "What's new?" (the upgrade program
//   beside the executable runs without arguments, the window closes) and a
//   required one closed from the prompt's frame (the window closes, nothing
//   runs).
// The dial-request port is fixed and the web engine must stay off the
// network, so each case runs in a forked child inside a network namespace
// with only loopback (needs root; the web engine runs without its sandbox).
#include "dialer/main/DialerDlg.h"
#include "dialer/popups/WebDlg.h"
#include "dialer/popups/WebHost.h"
#include "dialer/provisioning/DevelopmentProvider.h"
#include "dialer/provisioning/UpgradeDlg.h"
#include "platform/ComRegistration.h"
#include "platform/SettingsStore.h"
#include "platform/Utf16Text.h"
#include "shell/AppFolders.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"
#include "tests/common/NamespaceChild.h"
#include "tests/common/QtTestApp.h"
#include "tests/common/TempFolder.h"
#include "tests/dialer/ProviderStub.h"
#include "tests/dialer/WebPopupTestKit.h"
#include "tests/dialer/main/DialerSessionKit.h"
#include "webcontrol/AllowedSites.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using dialertest::FileHas;
using dialertest::FreeUdpPort;
using dialertest::Sipp;
using dialertest::StatusText;

using dialertest::kDialPage;

constexpr const char* kContentBytes = "RIFF a ring sound from the provider";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A private home for the child (program folder with the default skin the
// build generates), the web dialing control registered in it, pages of the
// allowed site, and the web engine's switches for a machine without GPU
// or network.
class Session {
  public:
    Session() {
        const std::string root = home_.Path().string();
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
        dialertest::SetWebEngineForTests();
        std::srand(static_cast<unsigned>(::getpid()));
        const QString skins = GetAppDir() + QStringLiteral("/skins");
        QDir().mkpath(skins);
        QFile::copy(QString::fromStdString(InstalledProgramFiles()) +
                        QStringLiteral("/skins/skin.sk"),
                    skins + QStringLiteral("/skin.sk"));
    }

    // Empty on success, else what went wrong.
    std::string Prepare(const std::string& subscribers) {
        char library[PATH_MAX];
        std::string error;
        if (::realpath(ZEMO_LIBRARY, library) == nullptr ||
            platform::RunServerRegistration(library, false, error) != platform::S_OK)
            return "cannot register the control: " + error;
        hbtest::WriteBytes(home_.File("subscribers.json"), subscribers);
        const std::string pages = home_.File("pages");
        ::mkdir(pages.c_str(), 0700);
        // The first link button's page, as the local provider answers it.
        hbtest::WriteBytes(pages + "/link-23.html", kDialPage);
        hbtest::WriteBytes(pages + "/whatsnew.html", "<html><title>new</title></html>");
        hbtest::WriteBytes(pages + "/tone.wav", kContentBytes);
        provider_ = std::make_unique<hbtest::ProviderStub>(home_.File("subscribers.json"),
                                                           std::string(), std::string(), pages);
        SetDevelopmentProvider(
            DevelopmentProvider{QString::fromStdString(provider_->HttpUrl()), "", {}});
        platform::SettingsStore::Instance().SetValue(
            platform::Hive::CurrentUser, kAllowedSitesKey, kAllowedSitesValue,
            platform::SettingValue::String(platform::Utf8ToUtf16(Site())));
        TestApp();
        UseWebHostProgram(QStringLiteral(WEB_HOST));
        return {};
    }

    // http://127.0.0.1:port, the provider's site.
    std::string Site() const {
        const std::string url = provider_->HttpUrl();
        return url.substr(0, url.find('/', 7));
    }
    std::string File(const char* name) const { return home_.File(name); }

  private:
    hbtest::TempFolder home_;
    std::unique_ptr<hbtest::ProviderStub> provider_;
};

struct Ports {
    int proxy = FreeUdpPort(), local = FreeUdpPort(), media = FreeUdpPort(4), rtp = FreeUdpPort(8);
    bool Valid() const { return proxy && local && media && rtp; }
};

std::string LinkPageDialsAndTheContentNotifyFillsTheRingList() {
    Session session;
    const std::string fault = session.Prepare(
        R"([{"user": "alice", "pin": "secret", "sip_user": "alice", "sip_pin": "secret",
            "dids": "alice", "balance": "12.50", "content": {"TXN-4711": "tone.wav"}}])");
    if (!fault.empty())
        return fault;
    const Ports ports;
    if (!ports.Valid() ||
        !dialertest::RememberLogin(QStringLiteral("alice"), QStringLiteral("secret"), ports.proxy,
                                   ports.local, ports.rtp))
        return "no ports or no profile";
    const QString logs = QString::fromStdString(session.File("proxy"));
    Sipp proxy(logs);
    proxy.Start({QStringLiteral("-sf"),
                 QStringLiteral(HB_SOURCE_DIR "/tests/dialer/sipp/proxy.xml"), QStringLiteral("-p"),
                 QString::number(ports.proxy), QStringLiteral("-mp"), QString::number(ports.media),
                 QStringLiteral("-rtp_echo")});

    std::ostringstream out;
    CUserProfile profile;
    CDialerDlg window(&profile);
    if (!window.OnInitDialog())
        return "the main window did not start";
    // The skin's base address of the provider's web pages: the local
    // provider's, which picks a link's page by the id the address carries.
    window.url = QString::fromStdString(session.Site() + "/links");
    window.show();
    if (!PumpUntil([&] { return StatusText(window) == QLatin1String("Online"); }, 20000))
        return "not online: status '" + StatusText(window).toStdString() + "'";

    // A link button: its pop-up's page dials; SIPp answers the call.
    window.OnSkinButton(23, 0, 0);
    if (window.Popups().OpenPopups().size() != 1)
        out << "no pop-up for the link button; ";
    if (!PumpUntil([&] { return StatusText(window) == QLatin1String("In call"); }, 60000))
        return out.str() + "the page's dial became no call: status '" +
               StatusText(window).toStdString() + "'";
    if (!FileHas(logs, "INVITE sip:5550123@"))
        out << "SIPp saw no INVITE for the page's number; ";
    window.OnSkinButton(22, 0, 0);
    if (!PumpUntil(
            [&] {
                return !window.Logic().CallActive() &&
                       StatusText(window) == QLatin1String("Online");
            },
            10000))
        out << "the call did not end; ";
    window.Popups().CloseBrowserPopups();

    // The proxy's content NOTIFY: the transaction names tone.wav, which is
    // fetched into the content folder and listed.
    proxy.Stop();
    Sipp notifier(QString::fromStdString(session.File("notify")));
    notifier.Start({QStringLiteral("127.0.0.1:%1").arg(ports.local), QStringLiteral("-sf"),
                    QStringLiteral(HB_SOURCE_DIR "/tests/lab/sipp/notify.xml"),
                    QStringLiteral("-p"), QString::number(ports.proxy), QStringLiteral("-s"),
                    QStringLiteral("alice"), QStringLiteral("-m"), QStringLiteral("1")});
    const QString local = GetAppDir() + QStringLiteral("/data/content/tone.wav");
    const std::string ringList = window.Content().RingListPath().toStdString();
    const std::string entry =
        CStringScrambler().Scramble(local).toStdString() + std::string("\r\r\n");
    if (!PumpUntil([&] { return ReadAll(ringList) == entry; }, 20000))
        out << "ring list '" << ReadAll(ringList) << "' instead of the fetched file's entry; ";
    if (ReadAll(local.toStdString()) != kContentBytes)
        out << "the content file is not the provider's; ";
    if (!PumpUntil([&] { return notifier.Finished(); }, 10000) || notifier.ExitCode() != 0)
        out << "SIPp's NOTIFYs were not all answered; ";

    window.OnClose();
    if (!PumpUntil([&] { return window.HasEnded(); }, 10000))
        out << "the window did not end; ";
    return out.str();
}

TEST(MainWindowEndToEnd, LinkPageDialsAndTheContentNotifyFillsTheRingList) {
    nstest::RunInOwnNetworkNamespace(LinkPageDialsAndTheContentNotifyFillsTheRingList);
}

// The upgrade program: a stub beside the executable that records how it was
// started; removed again when the case ends.
class StubUpgradeProgram {
  public:
    explicit StubUpgradeProgram(std::string record)
        : path_(ExecutableFolder() + "/AU"), record_(std::move(record)) {
        hbtest::WriteBytes(path_, "#!/bin/sh\nprintf 'args=%s\\ncwd=%s\\n' \"$#\" \"$(pwd)\" "
                                  "> \"$HB_AU_RECORD\"\n");
        ::chmod(path_.c_str(), 0755);
        ::setenv("HB_AU_RECORD", record_.c_str(), 1);
    }
    ~StubUpgradeProgram() { ::unlink(path_.c_str()); }
    std::string Record() const {
        hbtest::WaitUntil([&] { return ::access(record_.c_str(), F_OK) == 0; });
        return ReadAll(record_);
    }

  private:
    std::string path_;
    std::string record_;
};

// How a login with an offer ends: whether the phone started, whether the
// window ended, and what the prompt looked like.
struct Outcome {
    bool phoneStarted = false;
    bool ended = false;
    bool noEnabled = false;
    bool whatsNewShown = false;
    bool skinColours = false; // the prompt wears the window's palette
};

// Logs in as user; the prompt is answered by `answer` once it is up.
Outcome LoginWithOffer(const QString& user,
                       const std::function<void(CUpgradeDlg&, CDialerDlg&)>& answer) {
    Outcome outcome;
    const Ports ports;
    dialertest::RememberLogin(user, QStringLiteral("1"), ports.proxy, ports.local, ports.rtp);
    CUserProfile profile;
    CDialerDlg window(&profile);
    if (!window.OnInitDialog())
        return outcome;
    QTimer prompt;
    QObject::connect(&prompt, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<CUpgradeDlg*>(QApplication::activeModalWidget());
        if (dlg == nullptr || !dlg->isVisible())
            return;
        prompt.stop();
        outcome.noEnabled = dlg->NoButton()->isEnabled();
        outcome.whatsNewShown = dlg->WhatsNewButton()->isVisible();
        outcome.skinColours = dlg->palette() == window.palette();
        answer(*dlg, window);
    });
    prompt.start(50);
    window.show();
    PumpUntil([&] { return window.HasEnded() || window.Logic().EngineStarted(); }, 30000);
    outcome.phoneStarted = window.Logic().EngineStarted();
    outcome.ended = window.HasEnded();
    if (!outcome.ended) {
        window.OnClose();
        PumpUntil([&] { return window.HasEnded(); }, 10000);
    }
    return outcome;
}

std::string UpgradeOffersOfALogin() {
    Session session;
    const std::string fault = session.Prepare(R"([
 {"user": "optional", "pin": "1", "sip_user": "a", "sip_pin": "b",
  "upgrade_type": "1", "upgrade_data": "7.6;x;y;secret;z"},
 {"user": "required", "pin": "1", "sip_user": "a", "sip_pin": "b",
  "upgrade_type": "2", "upgrade_data": "7.6;x;y;secret;z;http://{host}/whatsnew.html"},
 {"user": "closed", "pin": "1", "sip_user": "a", "sip_pin": "b",
  "upgrade_type": "2", "upgrade_data": "7.6;x;y;secret;z"}])");
    if (!fault.empty())
        return fault;
    const std::string record = session.File("au-record");
    StubUpgradeProgram program(record);
    const std::string handOver = (GetAppDir() + QStringLiteral("/skins/temp.txt")).toStdString();
    std::ostringstream out;

    // Optional, declined: the login goes on; the hand-over stays.
    Outcome o = LoginWithOffer(QStringLiteral("optional"),
                               [](CUpgradeDlg& dlg, CDialerDlg&) { dlg.NoButton()->click(); });
    if (!o.noEnabled || o.whatsNewShown || !o.phoneStarted || o.ended || !o.skinColours)
        out << "optional offer: no " << o.noEnabled << " what's new " << o.whatsNewShown
            << " started " << o.phoneStarted << " ended " << o.ended << " skin colours "
            << o.skinColours << "; ";
    if (ReadAll(handOver).rfind("\xEF\xBB\xBF"
                                "7.6 x y  z\r\r\n",
                                0) != 0)
        out << "hand-over after the optional offer: '" << ReadAll(handOver) << "'; ";

    // Required, "What's new?" then Yes: its page in a pop-up; AU runs
    // without arguments in our folder; the window closes.
    QString whatsNewTitle;
    o = LoginWithOffer(QStringLiteral("required"), [&](CUpgradeDlg& dlg, CDialerDlg& window) {
        dlg.WhatsNewButton()->click();
        // The pop-up opens from the prompt's own event loop; Yes once it is
        // there (or once the wait has given up, the title left empty).
        PumpUntil([&] { return !window.Popups().OpenPopups().empty(); }, 30000);
        for (const CWebDlg* popup : window.Popups().OpenPopups())
            whatsNewTitle = popup->windowTitle();
        dlg.YesButton()->click();
    });
    if (o.noEnabled || !o.whatsNewShown || o.phoneStarted || !o.ended)
        out << "required offer: no " << o.noEnabled << " what's new " << o.whatsNewShown
            << " started " << o.phoneStarted << " ended " << o.ended << "; ";
    if (whatsNewTitle.isEmpty())
        out << "\"What's new?\" opened no pop-up; ";
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr ||
        program.Record() != "args=0\ncwd=" + std::string(cwd) + "\n")
        out << "the upgrade program's record: '" << ReadAll(record) << "'; ";
    const std::string expectedStart = "\xEF\xBB\xBF"
                                      "7.6 x y  z http://" +
                                      session.Site().substr(7) + "/whatsnew.html\r\r\n";
    if (ReadAll(handOver).rfind(expectedStart, 0) != 0)
        out << "hand-over after the required offer: '" << ReadAll(handOver) << "'; ";

    // Required, closed from the frame: the window closes, nothing runs.
    ::unlink(record.c_str());
    o = LoginWithOffer(QStringLiteral("closed"),
                       [](CUpgradeDlg& dlg, CDialerDlg&) { dlg.close(); });
    if (o.phoneStarted || !o.ended)
        out << "required offer closed: started " << o.phoneStarted << " ended " << o.ended << "; ";
    ::usleep(200000);
    if (::access(record.c_str(), F_OK) == 0)
        out << "the upgrade program ran after the prompt was closed; ";
    return out.str();
}

TEST(MainWindowEndToEnd, UpgradeOffersOfALogin) {
    nstest::RunInOwnNetworkNamespace(UpgradeOffersOfALogin);
}

} // namespace
