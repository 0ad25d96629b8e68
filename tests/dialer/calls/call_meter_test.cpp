// The call clock, the prepaid countdown and the rate it starts from.
#include "dialer/calls/CallClock.h"
#include "tests/dialer/calls/MeterFixture.h"

#include <climits>
#include <cmath>
#include <limits>

using dialertest::MeterFixture;

// Checks the clock texts first and then steps the call meter tick by tick, with the fixture's fake
// standing in for time, labels and engine. ApplyRate turns a balance and a price per minute into
// seconds left, and each OnCallTimerTick draws the clock and takes one second off. Every tenth
// tick turns the seconds left back into a balance. An outgoing call in billing mode 2 works this
// way; the others show the time since the connect. All of this lives in the shared record, which
// Renew resets between the cases of a loop.
TEST(CallClock, FormatsSecondsInEveryClockFormat) {
    struct Case {
        long seconds;
        int format;
        const char* text;
    };
    // 3725 s are 1 h 2 min 5 s. Format 1 shows hours, minutes and seconds, and format 3 the whole
    // minutes, padded to two digits but free to grow to 100 or 1439. Format 2 shows hours and
    // minutes, as do the unlisted values 0 and 9. Negative seconds count as zero.
    const Case cases[] = {
        {3725, 1, "01:02:05"},
        {3725, 3, "62"},
        {3725, 2, "01:02"},
        {3725, 0, "01:02"},
        {3725, 9, "01:02"},
        {0, 1, "00:00:00"},
        {0, 3, "00"},
        {5999, 3, "99"},
        {6000, 3, "100"},
        {86399, 3, "1439"},
        {86400 + 5, 1, "00:00:05"}, // hours wrap at 24
        {90061, 2, "01:01"},
        {-5, 1, "00:00:00"},
        {-5, 3, "00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatClock(c.seconds, c.format), QString::fromLatin1(c.text))
            << c.seconds << " s in format " << c.format;
}

TEST(CallClock, NumbersHaveAFixedNumberOfDecimalsAndAPoint) {
    EXPECT_EQ(FixedDecimals(0.05, 3), QStringLiteral("0.050"));
    EXPECT_EQ(FixedDecimals(0.05, 2), QStringLiteral("0.05"));
    EXPECT_EQ(FixedDecimals(1234567.891, 2), QStringLiteral("1234567.89"));
    EXPECT_EQ(FixedDecimals(2.675, 2), QStringLiteral("2.67")); // stored just below 2.675
    // The sign survives rounding to zero.
    EXPECT_EQ(FixedDecimals(-0.001, 2), QStringLiteral("-0.00"));
    EXPECT_EQ(MoneyText(QStringLiteral("USD"), 1.5), QStringLiteral("USD 1.50"));
    // An empty currency still leaves the separating space in front of the amount.
    EXPECT_EQ(MoneyText(QString(), 0), QStringLiteral(" 0.00"));
}

TEST_F(MeterFixture, CountdownFromARateShowsTheSecondsLeftInEachClockFormat) {
    struct Case {
        int format;
        const char* first;  // shown at the first tick
        const char* second; // and at the second
    };
    // Balance 1.50 at 0.25 a minute buys 360 s; format 2 shows a minute more.
    const Case cases[] = {{1, "00:06:00", "00:05:59"}, {2, "00:07", "00:06"}, {3, "06", "05"}};
    for (const Case& c : cases) {
        // Renewing clears the ticks and the duration of the previous format, so each case can
        // expect a duration of 2 at its end.
        record.Renew(QStringLiteral("5551234"), 1, fake.now);
        record.clockFormat = c.format;
        record.currency = QStringLiteral("USD");
        meter.ApplyRate(1.50, 0.25);
        EXPECT_EQ(record.rateApplied, 1);
        // 1.50 / 0.25 is 6 minutes, so 360 s.
        EXPECT_EQ(record.remainingSeconds, 360);
        EXPECT_DOUBLE_EQ(record.balance, 1.50);
        EXPECT_EQ(Label("USER_BALANCE"), QStringLiteral("USD 1.50\n"));
        meter.ShowRemainingTime();
        EXPECT_EQ(Label("CALL_TIMER"), FormatClock(360, c.format)) << "no extra minute here";
        meter.OnCallTimerTick();
        // The tick draws before it subtracts: the first shows 360 s and leaves 359. In format 2 it
        // draws 360 + 60 = 420 s as 00:07, and the second tick 359 + 60 = 419 s as 00:06.
        EXPECT_EQ(Label("CALL_TIMER"), QString::fromLatin1(c.first)) << "format " << c.format;
        EXPECT_EQ(record.remainingSeconds, 359);
        meter.OnCallTimerTick();
        EXPECT_EQ(Label("CALL_TIMER"), QString::fromLatin1(c.second)) << "format " << c.format;
        EXPECT_EQ(record.durationSeconds, 2);
    }
}

TEST_F(MeterFixture, TheCountdownWaitsForTheRateAndSubtractsTheTicksBeforeIt) {
    Ticks(3);
    EXPECT_EQ(Label("CALL_TIMER"), QStringLiteral("TIMER_CALCUKTE_MESS"));
    meter.ApplyRate(1.50, 0.25);
    // The three ticks before the rate are charged afterwards: 360 - 3 = 357 s.
    EXPECT_EQ(record.remainingSeconds, 357);
    meter.OnCallTimerTick();
    EXPECT_EQ(Label("CALL_TIMER"), QStringLiteral("00:05:57"));
}

TEST_F(MeterFixture, TheBalanceIsRefreshedFromTheSecondsLeftEveryTenTicks) {
    record.currency = QStringLiteral("EUR");
    meter.ApplyRate(1.50, 0.25);
    Ticks(9);
    EXPECT_EQ(record.ticks, 9);
    EXPECT_EQ(Label("USER_BALANCE"), QStringLiteral("EUR 1.50\n")) << "shown only at the rate";
    meter.OnCallTimerTick(); // tick 10: 350 s left
    EXPECT_EQ(record.ticks, 0);
    // 350 s at 0.25 a minute are about 1.458. The record takes the new balance even while the
    // label is left alone.
    EXPECT_DOUBLE_EQ(record.balance, 350 * (1.0 / 60) * 0.25);
    EXPECT_EQ(Label("USER_BALANCE"), QStringLiteral("EUR 1.50\n")) << "show flag clear";

    record.showBalanceInCall = 1;
    Ticks(10); // tick 20: 340 s left
    EXPECT_DOUBLE_EQ(record.balance, 340 * (1.0 / 60) * 0.25);
    // 340 s are worth about 1.417, shown rounded to 1.42.
    EXPECT_EQ(Label("USER_BALANCE"), QStringLiteral("EUR 1.42\n"));
    Ticks(10); // tick 30
    EXPECT_EQ(record.remainingSeconds, 330);
    EXPECT_DOUBLE_EQ(record.balance, 330 * (1.0 / 60) * 0.25);
}

TEST_F(MeterFixture, ARateAppliedLateStillRefreshesTheBalance) {
    record.showBalanceInCall = 1;
    record.currency = QStringLiteral("EUR");
    // The tick counter runs past ten while no rate is known. The refresh therefore has to fire at
    // ten or more; a test for exactly ten would miss the sixteenth tick.
    Ticks(15);
    meter.ApplyRate(1.50, 0.25); // 345 s
    meter.OnCallTimerTick();
    EXPECT_EQ(record.ticks, 0);
    EXPECT_EQ(record.remainingSeconds, 344);
    // 344 s are worth about 1.433.
    EXPECT_EQ(Label("USER_BALANCE"), QStringLiteral("EUR 1.43\n"));
}

TEST_F(MeterFixture, ARunOutCountdownStaysAtZeroAndTheCallGoesOn) {
    record.showBalanceInCall = 1;
    // 0.01 / 0.25 is 0.04 minutes or 2.4 s, and the fraction is dropped.
    meter.ApplyRate(0.01, 0.25); // 2.4 s: 2 s
    EXPECT_EQ(record.remainingSeconds, 2);
    Ticks(2);
    EXPECT_EQ(Label("CALL_TIMER"), QStringLiteral("00:00:01"));
    for (int i = 0; i < 12; ++i) {
        meter.OnCallTimerTick();
        EXPECT_EQ(Label("CALL_TIMER"), QStringLiteral("00:00:00"));
    }
    // The tenth of the 14 ticks refreshed the balance with no seconds left.
    EXPECT_DOUBLE_EQ(record.balance, 0);
    EXPECT_EQ(Label("USER_BALANCE"), QStringLiteral(" 0.00\n"));
    EXPECT_TRUE(fake.engine.empty()) << "the meter never ends a call";
}

TEST_F(MeterFixture, ARateThatIsNoPositiveNumberLeavesTheCountdownOff) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double balance, rate;
    };
    const Case cases[] = {{1.5, 0}, {1.5, -0.25}, {1.5, nan}, {1.5, inf}, {nan, 0.25}, {inf, 0.25}};
    for (const Case& c : cases) {
        record.Renew(QStringLiteral("5551234"), 1, fake.now);
        // Without this, a text left by the previous case could pass for one written in this case.
        fake.labels.clear();
        meter.ApplyRate(c.balance, c.rate);
        EXPECT_EQ(record.rateApplied, 0) << c.balance << " at " << c.rate;
        EXPECT_EQ(record.remainingSeconds, 0);
        EXPECT_EQ(Label("USER_BALANCE"), QStringLiteral("<unset>"));
        meter.ShowRemainingTime();
        EXPECT_EQ(Label("CALL_TIMER"), QStringLiteral("TIMER_CALCUKTE_MESS"));
        // Eleven ticks go past the ten-tick refresh, which must not start a countdown either.
        Ticks(11);
        EXPECT_EQ(Label("CALL_TIMER"), QStringLiteral("TIMER_CALCUKTE_MESS"));
    }
}

TEST_F(MeterFixture, TheSecondsBoughtAreCutAtTheIntegerRange) {
    // Both arguments are finite, so the rate is accepted, but the quotient overflows to infinity.
    // It has to be limited before it becomes an int, as converting a double outside the int range
    // is undefined.
    meter.ApplyRate(1e300, 1e-300);
    EXPECT_EQ(record.remainingSeconds, INT_MAX);
    // A negative balance still counts as a rate: the seconds are cut to 0 and the countdown runs,
    // showing zero.
    meter.ApplyRate(-5, 0.25);
    EXPECT_EQ(record.remainingSeconds, 0);
    EXPECT_EQ(record.rateApplied, 1);
    meter.OnCallTimerTick();
    EXPECT_EQ(Label("CALL_TIMER"), QStringLiteral("00:00:00"));
}

TEST_F(MeterFixture, EveryOtherCallCountsUpFromTheConnectTime) {
    struct Case {
        int billingMode;
        int direction;
        int answeredIncoming;
    };
    // Only an outgoing call in billing mode 2 counts down.
    const Case cases[] = {{1, 1, 0}, {3, 1, 0}, {0, 1, 0}, {4, 1, 0}, {2, 2, 1}, {1, 2, 1}};
    for (const Case& c : cases) {
        profile.billingMode = c.billingMode;
        record.Renew(QStringLiteral("5551234"), c.direction, fake.now);
        record.answeredIncoming = c.answeredIncoming;
        record.clockFormat = 1;
        connectTime = fake.now - 3725;
        meter.OnCallTimerTick();
        EXPECT_EQ(Label("CALL_TIMER"), QStringLiteral("01:02:05")) << "mode " << c.billingMode;
        EXPECT_EQ(record.durationSeconds, 1) << "the duration counts ticks, the clock the time";
        // Counting up leaves the refresh counter alone, so no balance is worked out for these
        // calls.
        EXPECT_EQ(record.ticks, 0);
    }
    profile.billingMode = 2;
    record.Renew(QStringLiteral("5551234"), 1, fake.now);
    // The counter-example to the table: the same outgoing call counts down once the mode is 2.
    EXPECT_TRUE(meter.Countdown());
}
