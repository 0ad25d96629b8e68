// The call meter behind the main window's logic: a dialled call is metered
// from its rate, logged at hang-up, and its number reaches the redial file
// that a later login reply loads again.
#include "dialer/calls/CallLogLine.h"
#include "dialer/ports/DialerTimers.h"
#include "dialer/calls/PerUserFiles.h"
#include "dialer/calls/ScrambledRecordFile.h"
#include "tests/dialer/calls/MeterFixture.h"

namespace {

// Joins a real dialer logic and a real call meter over one set of fakes, so that a call can be
// followed from the dial button to the files it leaves. The two refer to each other: the logic is
// given the meter's address, and the meter reads the logic's record, connect time, redial list and
// reply user id. The logic is declared first because the meter's initialiser calls logic.Record();
// until the meter is built, its address may only be stored.
struct MeteredDialer {
    DialerParts PartsWithMeter() {
        DialerParts p = fake.Parts();
        p.meter = &meter;
        return p;
    }
    QString Data() const { return QString::fromStdString(home.File("data")); }

    hbtest::TempFolder home;
    dialertest::FakeDialer fake;
    CUserProfile profile;
    CStringScrambler scrambler{std::string(kDefaultScramblerKey)};
    CDialerLogic logic{PartsWithMeter(), profile};
    CCallMeter meter{CallMeterParts{&logic.Record(), &profile, &fake, &fake, &scrambler, Data(),
                                    [this] { return logic.ConnectTime(); },
                                    [this] { return logic.RedialList(); },
                                    [this] { return logic.ReplyUserId(); }}};
};

} // namespace

TEST(MeteredDialer, ADialledCallIsMeteredLoggedAndRemembered) {
    MeteredDialer d;
    d.logic.OnInitDialog();
    d.profile.userId = QStringLiteral("alice");
    d.profile.billingMode = 2;
    d.logic.OnLoginAccepted(QStringLiteral("alice-7"), QStringLiteral("1234"),
                            QStringLiteral("alice-7"));
    d.fake.number = QStringLiteral("4930123");
    d.logic.OnSkinButton(20, 0, 0);
    d.logic.OnEngineEvent(ENGINE_EVT_RINGING);
    // Ringing makes the logic ask for the rate; the fake only logs the request, so the test
    // supplies the answer itself.
    EXPECT_TRUE(d.fake.Logged("rate"));
    d.logic.Record().currency = QStringLiteral("USD");
    d.meter.ApplyRate(1.50, 0.25);
    d.logic.OnEngineEvent(ENGINE_EVT_CONNECTED);
    for (int i = 0; i < 3; ++i)
        d.logic.OnTimer(TIMER_CALL_CLOCK);
    // The ticks draw 360, 359 and 358 s, which is 5 min 58 s.
    EXPECT_EQ(d.fake.labels[QStringLiteral("CALL_TIMER")], QStringLiteral("00:05:58"));
    d.logic.OnSkinButton(22, 0, 0);

    QStringList lines;
    // The call log is found by the profile's user id, the redial file further down by the id from
    // the login reply.
    CScrambledRecordFile(CallLogFilePath(d.Data(), d.scrambler, QStringLiteral("alice")),
                         d.scrambler)
        .Read([&lines](const QString& line) {
            lines.append(line);
            return true;
        });
    ASSERT_EQ(lines.size(), 1);
    const CallLogFields fields = SplitCallLogLine(lines[0]);
    EXPECT_EQ(fields[2], QStringLiteral("4930123"));
    EXPECT_EQ(fields[4], QStringLiteral("Outbound"));
    // Three seconds are logged as one minute, so the cost is one minute's 0.25.
    EXPECT_EQ(fields[5], QStringLiteral("00:01"));
    EXPECT_EQ(fields[7], QStringLiteral("USD 0.25"));

    d.logic.OnEngineEvent(ENGINE_EVT_CALL_ENDED);
    d.logic.OnClose();
    EXPECT_EQ(LoadRedialFile(RedialFilePath(d.Data(), d.scrambler, QStringLiteral("alice-7")),
                             d.scrambler),
              QStringList{QStringLiteral("4930123")});
    // Emptied first, so that the number can only come back from the file.
    d.logic.LoadRedialList({});
    EXPECT_TRUE(d.logic.RedialList().isEmpty());
    d.logic.LoadRedialList(d.meter.LoadRedialFile());
    EXPECT_EQ(d.logic.RedialList(), QStringList{QStringLiteral("4930123")});
    EXPECT_EQ(d.logic.RedialPopup(), std::vector<QString>{QStringLiteral("4930123")});
}
