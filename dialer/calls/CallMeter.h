// CCallMeter: the main window's call clock and prepaid metering, and the
// files it writes at the end of a call and at close (call-log line, redial
// file). It works on the window's CallRecord and shows its results in the
// window's labels CALL_TIMER and USER_BALANCE.
//
// Clock: the prepaid countdown runs for outgoing calls in billing mode 2;
// every other billing mode, and every answered incoming call, counts up
// from the connect time. Until a usable rate reply has been applied the
// countdown shows TIMER_CALCUKTE_MESS; a call whose prepaid time has run out
// is not ended, its countdown stays at zero.
//
// UI thread only. The window, profile, record and scrambler must outlive it.
#pragma once

#include "dialer/calls/CallRecord.h"
#include "dialer/ports/DialerPorts.h"
#include "dialer/ports/DialerSeams.h"

#include <QString>
#include <QStringList>

#include <ctime>
#include <functional>

class CStringScrambler;
struct CUserProfile;

struct CallMeterParts {
    CallRecord* record = nullptr;
    const CUserProfile* profile = nullptr;
    IDialerWindow* window = nullptr;
    IClock* clock = nullptr;
    const CStringScrambler* scrambler = nullptr;
    QString dataFolder; // where the per-user files live
    // What the main window's logic keeps: when the call was answered, the
    // redial list, and the user id of the last login reply.
    std::function<std::time_t()> connectTime;
    std::function<QStringList()> redialList;
    std::function<QString()> replyUserId;
};

class CCallMeter final : public ICallMeter {
  public:
    explicit CCallMeter(CallMeterParts parts);

    // TIMER_CALL_CLOCK, once a second while a call is connected.
    void OnCallTimerTick() override;
    // Appends the call's line to the profile user's call log (and stores
    // the call's cost in the record); nothing when the file cannot be
    // opened.
    void WriteCallLog() override;
    // The redial list into the reply user's redial file (an empty list
    // leaves the file as it is).
    void SaveRedialFile() override;

    // A rate reply's balance and price per minute: the seconds left, the
    // balance they are worth, shown in USER_BALANCE. A rate that is not a
    // positive finite number, or a balance that is not finite, gives no
    // seconds and leaves the countdown off (it keeps showing
    // TIMER_CALCUKTE_MESS) and USER_BALANCE as it was.
    void ApplyRate(double balance, double rate);
    // CALL_TIMER := the seconds left in the clock format, or
    // TIMER_CALCUKTE_MESS before a rate was applied.
    void ShowRemainingTime();

    // The numbers of the reply user's redial file.
    QStringList LoadRedialFile() const;

    // True when the clock of the current call is the prepaid countdown.
    bool Countdown() const;

  private:
    void ShowBalance();
    void SetLabel(const char* name, const QString& text);
    QString Label(const char* key) const;

    CallMeterParts p_;
    CallRecord& r_;
};
