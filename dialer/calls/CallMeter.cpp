/*
 * Runs the clock and the prepaid balance of a call on the record it shares with the main window.
 * Ticks are counted from the connect even while no rate is known; ApplyRate then takes them off
 * the seconds the balance buys, and later ticks count down from there. Every tenth tick the
 * balance is worked out again from the seconds left. At the end of a call the same record supplies
 * the log line.
 */
#include "dialer/calls/CallMeter.h"

#include "dialer/calls/CallClock.h"
#include "dialer/calls/CallLogLine.h"
#include "dialer/calls/PerUserFiles.h"
#include "dialer/calls/ScrambledRecordFile.h"
#include "shell/UserProfile.h"

#include <climits>
#include <cmath>

namespace {

// Whole seconds that balance buys at rate, truncated; INT_MAX at most.
long SecondsBought(double balance, double rate) {
    // The limits below are tested on the double, because converting one that does not fit a long
    // is undefined. A tiny rate can even give infinity, which ends up as INT_MAX.
    const double seconds = std::trunc(60 * balance / rate);
    if (seconds >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (seconds <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<long>(seconds);
}

} // namespace

// p_ is declared before r_ and so is filled first; r_ is then bound through p_.record, which must
// not be null.
CCallMeter::CCallMeter(CallMeterParts parts) : p_(std::move(parts)), r_(*p_.record) {}

QString CCallMeter::Label(const char* key) const {
    return p_.window->GetLabel(QString::fromLatin1(key));
}

void CCallMeter::SetLabel(const char* name, const QString& text) {
    p_.window->SetLabelText(QString::fromLatin1(name), text);
}

bool CCallMeter::Countdown() const {
    return p_.profile->billingMode == 2 && r_.direction == 1 && !r_.answeredIncoming;
}

void CCallMeter::ShowBalance() {
    SetLabel("USER_BALANCE", MoneyText(r_.currency, r_.balance) + QLatin1Char('\n'));
}

void CCallMeter::OnCallTimerTick() {
    ++r_.durationSeconds;
    if (!Countdown()) {
        // The count-up display is read from the clock, not from counted ticks, so a late tick does
        // not make it lag.
        const std::time_t elapsed = p_.clock->Now() - p_.connectTime();
        SetLabel("CALL_TIMER", FormatClock(static_cast<long>(elapsed), r_.clockFormat));
        return;
    }
    ++r_.ticks;
    if (!r_.rateApplied) {
        SetLabel("CALL_TIMER", Label("TIMER_CALCUKTE_MESS"));
        return;
    }
    // The tick that shows 0 still takes one off and leaves -1; putting it back to 0 here keeps the
    // display at zero.
    if (r_.remainingSeconds < 0) {
        r_.remainingSeconds = 0;
        r_.balance = 0;
    }
    // Taken before the decrement, so this tick shows the seconds left at its start. Clock format 2
    // gets a minute more while time remains: 30 seconds left are passed on as 90, but 0 stays 0.
    const long shown =
        r_.remainingSeconds + (r_.clockFormat == 2 && r_.remainingSeconds > 0 ? 60 : 0);
    --r_.remainingSeconds;
    SetLabel("CALL_TIMER", FormatClock(shown, r_.clockFormat));
    // A rate applied late leaves more than ten ticks counted since the
    // connect; the refresh then comes at once rather than never.
    if (r_.ticks >= 10) {
        r_.ticks = 0;
        r_.balance = static_cast<double>(r_.remainingSeconds) * (1.0 / 60) * r_.rate;
        if (r_.balance < 0 || r_.remainingSeconds <= 0)
            r_.balance = 0;
        if (r_.showBalanceInCall == 1)
            ShowBalance();
    }
}

void CCallMeter::ApplyRate(double balance, double rate) {
    r_.balance = balance;
    r_.rate = rate;
    if (!std::isfinite(balance) || !std::isfinite(rate) || rate <= 0) {
        r_.rateApplied = 0;
        r_.remainingSeconds = 0;
        return;
    }
    r_.rateApplied = 1;
    const long bought = SecondsBought(balance, rate);
    // A balance of 2.50 at 0.50 a minute buys 300 seconds; after 4 ticks 296 are left, worth about
    // 2.47. A negative balance buys a negative number and ends up as 0.
    r_.remainingSeconds = bought < r_.ticks ? 0 : bought - r_.ticks;
    r_.balance = static_cast<double>(r_.remainingSeconds) * (1.0 / 60) * rate;
    ShowBalance();
}

void CCallMeter::ShowRemainingTime() {
    SetLabel("CALL_TIMER", r_.rateApplied ? FormatClock(r_.remainingSeconds, r_.clockFormat)
                                          : Label("TIMER_CALCUKTE_MESS"));
}

void CCallMeter::WriteCallLog() {
    const CallLogLine line = BuildCallLogLine(r_, p_.profile->callLogDurationFormat);
    // Set before the append, so the record has its cost even when the file cannot be written.
    r_.cost = line.cost;
    CScrambledRecordFile(CallLogFilePath(p_.dataFolder, *p_.scrambler, p_.profile->userId),
                         *p_.scrambler)
        .Append(line.text);
}

void CCallMeter::SaveRedialFile() {
    ::SaveRedialFile(RedialFilePath(p_.dataFolder, *p_.scrambler, p_.replyUserId()), *p_.scrambler,
                     p_.redialList());
}

QStringList CCallMeter::LoadRedialFile() const {
    return ::LoadRedialFile(RedialFilePath(p_.dataFolder, *p_.scrambler, p_.replyUserId()),
                            *p_.scrambler);
}
