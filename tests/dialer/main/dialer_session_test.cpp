// One real session of the dialer under Xvfb, with the real engine against
// SIPp on loopback as the provider's proxy (registrar and echo callee) and
// then as a caller: log in with remembered credentials, dial on the keypad,
// ring-back, answer, hang up; an incoming call shown in the incoming-call
// dialog, answered, ended by the caller; log off. The windows wear the
// default skin the build generates. A picture of the screen is saved at
// each state. Run by tests/lab/dialer_session_test.sh (and by
// `make run` without a display); skipped elsewhere.
#include "dialer/main/DialerDlg.h"
#include "dialer/provisioning/DevelopmentProvider.h"
#include "shell/UserProfile.h"
#include "tests/dialer/DialerTestHome.h"
#include "tests/dialer/ProviderStub.h"
#include "tests/dialer/main/DialerSessionKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace dialertest;

TEST(DialerSession, CallsOutAndIn) {
    if (!qEnvironmentVariableIsSet("HB_DIALER_SESSION"))
        GTEST_SKIP() << "runs under Xvfb from tests/lab/dialer_session_test.sh";
    TestApp();
    dialertest::TestHome();
    std::srand(static_cast<unsigned>(getpid()));
    const QString shots =
        qEnvironmentVariable("HB_DIALER_SHOTS", QStringLiteral(HB_BINARY_DIR "/dialer-session"));
    Screenshots screen(shots);
    const QString scenarios = QStringLiteral(HB_SOURCE_DIR);
    const int proxyPort = FreeUdpPort(), localPort = FreeUdpPort(), mediaPort = FreeUdpPort(4),
              rtpPort = FreeUdpPort(8);
    ASSERT_TRUE(proxyPort && localPort && mediaPort && rtpPort);

    // Remembered credentials, the test site, loopback ports, no sound card.
    ASSERT_TRUE(RememberLogin(QStringLiteral("alice"), QStringLiteral("secret"), proxyPort,
                              localPort, rtpPort));

    Sipp proxy(shots + QStringLiteral("/proxy_messages.log"));
    proxy.Start({QStringLiteral("-sf"), scenarios + QStringLiteral("/tests/dialer/sipp/proxy.xml"),
                 QStringLiteral("-p"), QString::number(proxyPort), QStringLiteral("-mp"),
                 QString::number(mediaPort), QStringLiteral("-rtp_echo")});
    Sipp caller(shots + QStringLiteral("/caller_messages.log"));
    // The provider's login service: the local stub, with alice as subscriber.
    hbtest::TempFolder providerHome;
    hbtest::WriteBytes(providerHome.File("subscribers.json"),
                       R"([{"user": "alice", "pin": "secret", "sip_user": "alice",
                           "sip_pin": "secret", "dids": "alice", "balance": "12.50"}])");
    hbtest::ProviderStub provider(providerHome.File("subscribers.json"));
    SetDevelopmentProvider(DevelopmentProvider{QString::fromStdString(provider.HttpUrl()), "", {}});

    SessionWindow session;
    ASSERT_TRUE(session.Show());
    CDialerDlg& window = session.Window();
    std::size_t hangUpAt = 0;

    auto shot = [&screen](const char* name) { screen.Take(name); };
    auto status = [&](const char* text) {
        return [&window, text] { return StatusText(window) == QString::fromUtf8(text); };
    };
    const QString proxyLog = shots + QStringLiteral("/proxy_messages.log");
    CInboundCallDlg& inbound = window.InboundDialog();
    const std::vector<Step> steps = {
        {"1-online", [&] { return FileHas(proxyLog, "Expires: 3600"); }, [&] { shot("1-online"); }},
        {"2-number", [] { return true; },
         [&] {
             for (int id : {5, 5, 5, 1, 2, 3, 4})
                 Click(window, id);
             shot("2-number");
         }},
        {"dial", [] { return true; }, [&] { Click(window, 20); }},
        {"3-ringing", status("Ringing..."), [&] { shot("3-ringing"); }},
        {"4-in-call", status("In call"), [&] { shot("4-in-call"); }},
        {"5-hung-up", [] { return true; },
         [&] {
             // Only an idle after the hang-up counts (the login posted one).
             hangUpAt = session.EventCount();
             QTimer::singleShot(1500, [&] { Click(window, 22); });
         }},
        // The engine reports its line idle once the BYE is done.
        {"5-hung-up",
         [&] {
             return StatusText(window) == QLatin1String("Online") && !window.Logic().CallActive() &&
                    session.SeenSince(hangUpAt, ENGINE_EVT_IDLE);
         },
         [&] {
             shot("5-hung-up");
             proxy.Stop();
             caller.Start({QStringLiteral("127.0.0.1:%1").arg(localPort), QStringLiteral("-sf"),
                           scenarios + QStringLiteral("/tests/lab/sipp/caller.xml"),
                           QStringLiteral("-p"), QString::number(proxyPort), QStringLiteral("-mp"),
                           QString::number(mediaPort), QStringLiteral("-rtp_echo"),
                           QStringLiteral("-m"), QStringLiteral("1"), QStringLiteral("-s"),
                           QStringLiteral("1001"), QStringLiteral("-set"),
                           QStringLiteral("payloads"), QStringLiteral("0")});
         }},
        {"6-incoming", [&] { return inbound.isVisible(); },
         [&] {
             shot("6-incoming");
             Click(inbound, 1);
         }},
        {"7-answered", status("In call"), [&] { shot("7-answered"); }},
        {"8-caller-hung-up", status("Online"),
         [&] {
             shot("8-caller-hung-up");
             window.OnClose();
         }},
    };
    ASSERT_TRUE(RunSession(steps, window, screen));
    EXPECT_EQ(screen.Saved().size(), 8u);
    EXPECT_TRUE(PumpUntil([&] { return caller.Finished(); }, 10000));
    EXPECT_EQ(caller.ExitCode(), 0);
    EXPECT_TRUE(FileHas(proxyLog, "INVITE sip:5551234@"));
    // Outgoing: dialling, ringing, answer, end, idle; incoming: the call,
    // its answer, the caller's BYE.
    for (int code :
         {ENGINE_EVT_DIALING, ENGINE_EVT_RINGING, ENGINE_EVT_CONNECTED, ENGINE_EVT_CALL_ENDED,
          ENGINE_EVT_IDLE, ENGINE_EVT_INCOMING_CALL, ENGINE_EVT_CALL_CLOSED})
        EXPECT_TRUE(session.SeenSince(0, code)) << code;
}

} // namespace
