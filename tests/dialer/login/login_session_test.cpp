// The login road as a newcomer meets it, under Xvfb: the local provider
// (tools/provider-stub over HTTPS with a test CA, its own subscriber table,
// SIPp as registrar and echo callee) and the real dialer in a private home
// with no remembered credentials. The user id and PIN are typed into the
// login dialog; the reply's SIP account registers; the main window shows the
// subscriber's balance; a call to the subscriber's test number carries a
// tone pattern from the "microphone" file to the echo and back into the
// "speaker" file; hang up, log off. A picture of the screen is saved at each
// state, with the proxy's messages and what the speaker heard beside the
// pictures. Run by tests/lab/login_session_test.sh; skipped elsewhere.
#include "dialer/login/LoginDlg.h"
#include "dialer/main/DialerDlg.h"
#include "dialer/provisioning/DevelopmentProvider.h"
#include "dialer/sound/WaveFile.h"
#include "shell/ProfileRegistry.h"
#include "shell/UserProfile.h"
#include "tests/dialer/DialerTestHome.h"
#include "tests/dialer/ProviderStub.h"
#include "tests/dialer/main/DialerSessionKit.h"
#include "tests/webcontrol/WaveBytes.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace dialertest;

constexpr int kRate = 8000;
constexpr int kSlot = kRate / 10; // 100 ms of tone or silence
constexpr double kToneHz = 1000;

// 6 s of a 1 kHz tone switched on and off in 100 ms slots by a fixed
// pseudo-random pattern, so that only this signal lines up with itself.
std::vector<std::int16_t> TonePattern() {
    std::vector<std::int16_t> samples;
    std::uint32_t state = 12345;
    for (int slot = 0; slot < 60; ++slot) {
        state = state * 1103515245u + 12345u;
        const bool on = slot >= 2 && ((state >> 16) & 1) != 0;
        for (int i = 0; i < kSlot; ++i)
            samples.push_back(static_cast<std::int16_t>(
                on ? 8000 * std::sin(2 * std::numbers::pi * kToneHz * i / kRate) : 0));
    }
    return samples;
}

std::string WaveBytes(const std::vector<std::int16_t>& samples) {
    std::string pcm;
    for (std::int16_t s : samples)
        pcm += wavetest::Le16(static_cast<std::uint16_t>(s));
    return wavetest::Pcm16(pcm);
}

// 20 ms frames: RMS, and the share of the frame's power at the tone's
// frequency (1 for a pure tone there, near 0 for anything else).
struct Frame {
    double rms = 0;
    double toneShare = 0;
};

std::vector<Frame> Frames(const std::vector<std::int16_t>& samples) {
    constexpr int n = kRate / 50;
    std::vector<Frame> frames;
    for (std::size_t start = 0; start + n <= samples.size(); start += n) {
        double energy = 0, re = 0, im = 0;
        for (int i = 0; i < n; ++i) {
            const double x = samples[start + static_cast<std::size_t>(i)];
            energy += x * x;
            re += x * std::cos(2 * std::numbers::pi * kToneHz * i / kRate);
            im -= x * std::sin(2 * std::numbers::pi * kToneHz * i / kRate);
        }
        frames.push_back(
            {std::sqrt(energy / n), energy > 0 ? 2 * (re * re + im * im) / (n * energy) : 0});
    }
    return frames;
}

// Pearson correlation of the RMS envelopes, heard delayed by lag frames.
double EnvelopeCorrelation(const std::vector<Frame>& sent, const std::vector<Frame>& heard,
                           std::size_t lag) {
    const std::size_t n = std::min(sent.size(), heard.size() > lag ? heard.size() - lag : 0);
    if (n < 50)
        return 0;
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = sent[i].rms, b = heard[i + lag].rms;
        sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
    }
    const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

std::vector<std::int16_t> ReadSamples(const QString& path, int& rate) {
    std::vector<std::int16_t> samples;
    const std::optional<WaveData> wave = ReadWaveFile(path);
    if (!wave)
        return samples;
    rate = wave->format.rate;
    for (std::size_t i = 0; i + 1 < wave->samples.size(); i += 2)
        samples.push_back(
            static_cast<std::int16_t>(wave->samples[i] | (wave->samples[i + 1] << 8)));
    return samples;
}

// The newcomer's subscriber: the first entry of the local provider's table.
QJsonObject FirstSubscriber(const QString& table) {
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array().at(0).toObject();
}

// The local provider: provisioning over HTTPS trusted through a test CA
// (the dialer is pointed at it), SIPp as the proxy registering the reply's
// SIP account and echoing every call.
class LocalProvider {
  public:
    LocalProvider(const QString& table, const QString& proxyLog, int proxyPort, int mediaPort)
        : certificates_(home_), stub_(table.toStdString(), certificates_.dir + "/server.pem",
                                      certificates_.dir + "/server.key"),
          proxy_(proxyLog) {
        SetDevelopmentProvider(
            DevelopmentProvider{QString::fromStdString(stub_.HttpsUrl()), certificates_.Ca(), {}});
        proxy_.Start({QStringLiteral("-sf"),
                      QStringLiteral(HB_SOURCE_DIR "/tests/dialer/sipp/proxy.xml"),
                      QStringLiteral("-p"), QString::number(proxyPort), QStringLiteral("-mp"),
                      QString::number(mediaPort), QStringLiteral("-rtp_echo")});
    }

  private:
    hbtest::TempFolder home_;
    const hbtest::TestCertificates certificates_;
    hbtest::ProviderStub stub_;
    Sipp proxy_;
};

int KeypadButton(QChar digit) {
    return digit == u'0' ? 11 : digit.digitValue();
}

TEST(LoginSession, TypedLoginRegistersShowsBalanceAndEchoesVoice) {
    if (!qEnvironmentVariableIsSet("HB_DIALER_SESSION"))
        GTEST_SKIP() << "runs under Xvfb from tests/lab/login_session_test.sh";
    TestApp();
    dialertest::TestHome();
    std::srand(static_cast<unsigned>(getpid()));
    Screenshots screen(
        qEnvironmentVariable("HB_DIALER_SHOTS", QStringLiteral(HB_BINARY_DIR "/login-session")));
    const QString source = QStringLiteral(HB_SOURCE_DIR);
    const QString table = source + QStringLiteral("/tools/provider-stub/subscribers.json");
    const QJsonObject subscriber = FirstSubscriber(table);
    const QString user = subscriber[u"user"].toString(), pin = subscriber[u"pin"].toString(),
                  balance = subscriber[u"balance"].toString(),
                  testNumber = subscriber[u"test_number"].toString();
    ASSERT_FALSE(user.isEmpty() || pin.isEmpty() || balance.isEmpty() || testNumber.isEmpty());

    const int proxyPort = FreeUdpPort(), localPort = FreeUdpPort(), mediaPort = FreeUdpPort(4),
              rtpPort = FreeUdpPort(8);
    ASSERT_TRUE(proxyPort && localPort && mediaPort && rtpPort);
    hbtest::TempFolder sound;
    const std::vector<std::int16_t> sent = TonePattern();
    hbtest::WriteBytes(sound.File("mic.wav"), WaveBytes(sent));
    const QString speaker = QString::fromStdString(sound.File("speaker.wav"));
    // What the local provider's start script leaves for a newcomer:
    // loopback ports, provider login, remembering allowed but nothing
    // remembered yet; the sound devices are files.
    ASSERT_TRUE(LoopbackProfile(
        proxyPort, localPort, rtpPort,
        QStringLiteral("file:%1|%2").arg(QString::fromStdString(sound.File("mic.wav")), speaker),
        QString()));

    const QString proxyLog = screen.Folder() + QStringLiteral("/proxy_messages.log");
    const LocalProvider provider(table, proxyLog, proxyPort, mediaPort);

    SessionWindow session;
    ASSERT_TRUE(session.Show());
    CDialerDlg& window = session.Window();
    auto loginDialog = [] { return qobject_cast<CLoginDlg*>(QApplication::activeModalWidget()); };

    QString balanceShown, nameShown;
    std::size_t hangUpAt = 0;
    const std::vector<Step> steps = {
        {"1-login", [&] { return loginDialog() && loginDialog()->isVisible(); },
         [&] {
             CLoginDlg& login = *loginDialog();
             Type(&login.UserIdEdit(), user);
             Type(&login.PinEdit(), pin);
             screen.Take("1-login");
             Click(login, 1);
         }},
        // The reply's SIP account is granted only with its own digest.
        {"2-logged-in",
         [&] {
             return FileHas(proxyLog, ";tag=reg") && StatusText(window) == u"Online" &&
                    !LabelText(window, u"USER_BALANCE").isEmpty();
         },
         [&] {
             balanceShown = LabelText(window, u"USER_BALANCE");
             nameShown = LabelText(window, u"USER_NAME");
             screen.Take("2-logged-in");
             for (const QChar digit : testNumber)
                 Click(window, KeypadButton(digit));
             Click(window, 20);
         }},
        {"3-in-call", [&] { return StatusText(window) == u"In call"; },
         [&] { screen.Take("3-in-call"); }},
        // Hung up once most of the tone pattern has come back: the speaker
        // file reaches the disk in 64 KiB pieces, the first after 4 s of
        // sound, however slowly the machine got there.
        {"echo-heard", [&] { return QFileInfo(speaker).size() >= 64 * 1024; },
         [&] {
             hangUpAt = session.EventCount();
             Click(window, 22);
         }},
        {"4-hung-up",
         [&] {
             return hangUpAt && StatusText(window) == u"Online" && !window.Logic().CallActive() &&
                    session.SeenSince(hangUpAt, ENGINE_EVT_IDLE);
         },
         [&] {
             screen.Take("4-hung-up");
             window.OnClose();
         }},
    };
    ASSERT_TRUE(RunSession(steps, window, screen));
    EXPECT_EQ(screen.Saved().size(), 4u);
    EXPECT_EQ(balanceShown, balance);
    EXPECT_EQ(nameShown, subscriber[u"name"].toString());
    const QByteArray invite = QStringLiteral("INVITE sip:%1@").arg(testNumber).toUtf8();
    EXPECT_TRUE(FileHas(proxyLog, invite.constData()));
    EXPECT_TRUE(session.SeenSince(0, ENGINE_EVT_CONNECTED));

    // The speaker file holds the microphone's pattern, come back through the
    // echo: the same tone, and an envelope that lines up with the one sent.
    // Kept beside the pictures for whoever looks into a failure.
    QFile::copy(speaker, screen.Folder() + QStringLiteral("/speaker.wav"));
    int rate = 0;
    const std::vector<std::int16_t> heard = ReadSamples(speaker, rate);
    EXPECT_EQ(rate, kRate);
    const std::vector<Frame> sentFrames = Frames(sent), heardFrames = Frames(heard);
    ASSERT_GT(heardFrames.size(), 100u) << "under 2 s of sound heard";
    double best = -1;
    std::size_t lag = 0;
    for (std::size_t l = 0; l < 75; ++l) // up to 1.5 s of round trip
        if (const double c = EnvelopeCorrelation(sentFrames, heardFrames, l); c > best)
            best = c, lag = l;
    // 1 when the whole call kept one delay; an unrelated sound gives about
    // 0, a delay that the jitter buffer changed once on a busy machine less.
    EXPECT_GT(best, 0.6) << "heard delayed by " << lag * 20 << " ms";
    std::vector<double> shares;
    for (const Frame& f : heardFrames)
        if (f.rms > 2000)
            shares.push_back(f.toneShare);
    ASSERT_GT(shares.size(), 25u) << "too little of the tone came back";
    std::nth_element(shares.begin(), shares.begin() + shares.size() / 2, shares.end());
    EXPECT_GT(shares[shares.size() / 2], 0.9);
    std::printf("echo: %zu ms round trip, envelope correlation %.3f, %zu loud frames\n", lag * 20,
                best, shares.size());
}

// Refused logins as a subscriber meets them: a wrong PIN at the first
// login, then a right one, then a wrong one again from the login button.
// Behind each refusal the main window no longer says it is logging in: it
// shows nothing before the first login and "Online" after it (the earlier
// registration stands). Cancelling the login dialog that follows a refusal
// closes the program, logging the accounts off first.
TEST(LoginSession, RefusedLoginsLeaveNoLoginShown) {
    if (!qEnvironmentVariableIsSet("HB_DIALER_SESSION"))
        GTEST_SKIP() << "runs under Xvfb from tests/lab/login_session_test.sh";
    TestApp();
    dialertest::TestHome();
    Screenshots screen(
        qEnvironmentVariable("HB_DIALER_SHOTS", QStringLiteral(HB_BINARY_DIR "/login-session")));
    const QString table = QStringLiteral(HB_SOURCE_DIR "/tools/provider-stub/subscribers.json");
    const QJsonObject subscriber = FirstSubscriber(table);
    const QString user = subscriber[u"user"].toString(), pin = subscriber[u"pin"].toString();
    const QString wrongPin = pin + QStringLiteral("9");
    const int proxyPort = FreeUdpPort(), localPort = FreeUdpPort(), mediaPort = FreeUdpPort(4),
              rtpPort = FreeUdpPort(8);
    ASSERT_TRUE(proxyPort && localPort && mediaPort && rtpPort);
    ASSERT_TRUE(LoopbackProfile(proxyPort, localPort, rtpPort, QStringLiteral("null:"), QString()));
    const QString proxyLog = screen.Folder() + QStringLiteral("/refused_proxy_messages.log");
    const LocalProvider provider(table, proxyLog, proxyPort, mediaPort);

    SessionWindow session;
    ASSERT_TRUE(session.Show());
    CDialerDlg& window = session.Window();
    auto loginDialog = [] {
        auto* dialog = qobject_cast<CLoginDlg*>(QApplication::activeModalWidget());
        return dialog && dialog->isVisible() ? dialog : nullptr;
    };
    auto box = [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); };
    auto logIn = [&](const QString& typedPin) {
        CLoginDlg& login = *loginDialog();
        login.UserIdEdit().clear();
        login.PinEdit().clear();
        Type(&login.UserIdEdit(), user);
        Type(&login.PinEdit(), typedPin);
        Click(login, 1);
    };
    QStringList shownBehindRefusals;
    const std::vector<Step> steps = {
        {"first login", [&] { return loginDialog() != nullptr; }, [&] { logIn(wrongPin); }},
        {"first refusal", [&] { return box() != nullptr; },
         [&] {
             shownBehindRefusals << StatusText(window);
             screen.Take("refused-1-first-login");
             box()->accept();
         }},
        {"second login", [&] { return loginDialog() != nullptr; }, [&] { logIn(pin); }},
        {"logged in",
         [&] { return StatusText(window) == u"Online" && !window.Logic().CallActive(); },
         // Outside the steps' timer: the login dialog runs a nested loop.
         [&] { QTimer::singleShot(0, &window, [&] { Click(window, 18); }); }},
        {"re-login", [&] { return loginDialog() != nullptr; }, [&] { logIn(wrongPin); }},
        {"second refusal", [&] { return box() != nullptr; },
         [&] {
             shownBehindRefusals << StatusText(window);
             screen.Take("refused-2-re-login");
             box()->accept();
         }},
        {"cancel", [&] { return loginDialog() != nullptr; }, [&] { Click(*loginDialog(), 2); }},
        {"logging off", [&] { return StatusText(window) == u"Logging off..."; }, [] {}},
    };
    ASSERT_TRUE(RunSession(steps, window, screen));
    EXPECT_EQ(shownBehindRefusals, (QStringList{QString(), QStringLiteral("Online")}));
}

} // namespace
