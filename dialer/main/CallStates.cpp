// Engine events and call states: status texts, ring-back, the answer and
// the end of a call, failures, voice mail, the incoming call with its
// dialog and time-out, dial requests from web pages.
#include "dialer/main/DialerLogic.h"
#include "dialer/ports/DialerTimers.h"

#include "platform/SupportLog.h"
#include "platform/gui/TextConversion.h"
#include "shell/UserProfile.h"

#include <QFileInfo>

using platform::NarrowToWide;

namespace {

// What a failed request leaves behind: a call-log line, and which notice.
struct FailedCallRule {
    // Takes effect only while a call is active; OnFailedCall checks that as well.
    bool writesCallLog;
    const char* notification; // nullptr: none
};

// Codes 404 and 484 share one notice. 407, 481 and 487 leave neither a log line nor a notice, and
// every code not listed gets the general notice.
FailedCallRule FailedCall(int code) {
    switch (code) {
    case 401:
        return {true, "IDS_NOTIFICATION_401"};
    case 402:
        return {true, "IDS_NOTIFICATION_402"};
    case 404:
    case 484:
        return {true, "IDS_NOTIFICATION_484"};
    case 486:
        return {true, "IDS_NOTIFICATION_486"};
    case 407:
    case 481:
    case 487:
        return {false, nullptr};
    default:
        return {true, "IDS_NOTIFICATION_GENERAL"};
    }
}

// A dial request is dialled as if typed: keypad characters only.
bool IsDialableText(const QString& text) {
    // An empty text would pass the loop untested, so it is refused here.
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || u == u'*' || u == u'#'))
            return false;
    }
    return true;
}

} // namespace

void CDialerLogic::OnEngineEvent(int code) {
    switch (code) {
    case ENGINE_EVT_DIALING:
        Status("CONECT_STATUS_LABEL");
        break;
    case ENGINE_EVT_LOGGING_IN:
        Status("LOGIN_STATUS_LABEL");
        break;
    case ENGINE_EVT_RINGING:
    case ENGINE_EVT_EARLY_MEDIA:
        OnRinging(code);
        break;
    case ENGINE_EVT_CONNECTED:
        OnConnected();
        break;
    case ENGINE_EVT_MEDIA_REJECTED:
        Status("RING_STATUS_LABEL");
        break;
    case ENGINE_EVT_CALL_ENDED:
        OnCallEnded();
        break;
    // The call never connected, so unlike OnCallEnded this sets no balance timer; it does have to
    // stop a ring-back still playing.
    case ENGINE_EVT_CANCELLED:
        platform::SupportLog("call ended: cancelled before an answer, final SIP status 487");
        Status("ONLINE_STATUS_LABEL");
        BackToIdle();
        RingBackOff();
        break;
    case ENGINE_EVT_IDLE:
        Status("ONLINE_STATUS_LABEL");
        BackToIdle();
        break;
    case ENGINE_EVT_REMOTE_CANCEL:
        platform::SupportLog("call ended: the caller cancelled, final SIP status 487");
        Status("ONLINE_STATUS_LABEL");
        // Goes the same way as a refusal by the user, which silences the ringing and closes the
        // dialog.
        RejectIncoming();
        break;
    case ENGINE_EVT_VOICEMAIL_ON:
        VoiceMail(true);
        break;
    case ENGINE_EVT_VOICEMAIL_OFF:
        VoiceMail(false);
        break;
    case ENGINE_EVT_CALL_CLOSED:
        // The log line is written at this event, not in OnCallEnded; a failed call gets its line
        // in OnFailedCall.
        p_.meter->WriteCallLog();
        earlyMedia_ = false;
        break;
    case ENGINE_EVT_INCOMING_CALL:
        OnIncomingCall();
        break;
    default:
        // Codes without a case of their own, plain SIP statuses such as 486 among them, are
        // handled as failures.
        OnFailedCall(code);
        break;
    }
}

void CDialerLogic::RingBackOff() {
    // The flag limits this to a tone that OnRinging started. The ringtone of an incoming call does
    // not set it and plays on.
    if (ringBack_) {
        p_.sound->StopRingtone();
        ringBack_ = false;
    }
}

void CDialerLogic::OnRinging(int code) {
    Status("RING_STATUS_LABEL");
    if (code == ENGINE_EVT_RINGING) {
        // Repeated ringing events start the tone once. It is also left out when the far end
        // already sends audio or there is no sound device (index -1).
        if (!ringBack_ && !earlyMedia_ && p_.sound->DeviceIndex() != -1) {
            p_.sound->PlayRingtone(kRingSound);
            ringBack_ = true;
        }
    } else {
        // Audio from the far end replaces the local tone, and the flag keeps a later ringing event
        // from starting it again over that audio.
        earlyMedia_ = true;
        RingBackOff();
    }
    // The rate is asked for outgoing calls only, and only under billing modes 2 and 3. The answer
    // arrives later in CBalanceRateReplies::OnRateReply.
    if (!record_.answeredIncoming && (profile_.billingMode == 2 || profile_.billingMode == 3))
        p_.provisioning->RequestRate();
}

void CDialerLogic::OnConnected() {
    platform::SupportLog("call connected: SIP status 200");
    failureLogged_ = false;
    Status("IN_CALL_STATUS_LABEL");
    AddToRedialMenu();
    connected_ = true;
    // Stopped without asking ringBack_, because an answered incoming call may still be playing its
    // ringtone, which that flag does not cover.
    p_.sound->StopRingtone();
    ringBack_ = false;
    p_.timers->Set(TIMER_CALL_CLOCK, kCallClockMs);
    connectTime_ = p_.clock->Now();
}

void CDialerLogic::OnCallEnded() {
    // An answered call that failed (its ACK never came) was logged as such.
    if (!failureLogged_)
        platform::SupportLog("call ended: hung up after it connected, final SIP status 200");
    failureLogged_ = false;
    earlyMedia_ = false;
    Status("ONLINE_STATUS_LABEL");
    // Only a call that connected asks for a new balance. postCallBalance_ marks the timer as set,
    // so a further end event does not restart it.
    if (connected_ && !postCallBalance_) {
        p_.timers->Set(TIMER_POST_CALL_BALANCE, kPostCallBalanceMs);
        postCallBalance_ = true;
    }
    // The clock stops and both call flags are cleared last, after connected_ has been used above.
    p_.timers->Kill(TIMER_CALL_CLOCK);
    connected_ = false;
    callActive_ = false;
}

// Does nothing when no call is active, so repeated idle events are harmless.
void CDialerLogic::BackToIdle() {
    if (callActive_) {
        p_.timers->Kill(TIMER_CALL_CLOCK);
        callActive_ = false;
    }
}

// Everything here depends on callActive_, which tells a failed call from a failed registration, so
// it is cleared only at the very end. For example, 486 during a call logs the status, writes the
// call-log line and shows the busy notice; without a call only the notice appears.
void CDialerLogic::OnFailedCall(int code) {
    RingBackOff();
    const FailedCallRule rule = FailedCall(code);
    // A failed REGISTER arrives here too (the engine logs those).
    if (callActive_ && code == ENGINE_EVT_INVITE_FAILED)
        platform::SupportLog("call ended: its INVITE could not be sent");
    else if (callActive_)
        platform::SupportLog("call ended: final SIP status %d", code);
    // Tells a following OnCallEnded that the end is already logged; a failed registration leaves
    // it false.
    failureLogged_ = callActive_;
    // Only a call gets a call-log line.
    if (rule.writesCallLog && callActive_)
        p_.meter->WriteCallLog();
    if (rule.notification)
        Notify(rule.notification);
    Status("ONLINE_STATUS_LABEL");
    callActive_ = false;
}

void CDialerLogic::VoiceMail(bool on) {
    if (on) {
        Notify("IDS_NOTIFICATION_MAIL");
        p_.tray->SetIcon(true, Label("APP_NAME") + QStringLiteral(" - You have a new Voice Mail"));
    } else {
        // Restores the usual tray tip once no message is waiting.
        UpdateTrayTip();
    }
}

// Rings, arms the time-out and then runs the dialog. RunIncomingDialog returns only when the
// dialog has ended, so all preparation comes before it, and engine events handled meanwhile find
// incomingOpen_ set.
void CDialerLogic::OnIncomingCall() {
    // Busy: a dialog that must not be interrupted is open, or the
    // incoming-call dialog itself runs (never a second one on top).
    if (settingsOpen_ || loginOpen_ || incomingOpen_) {
        platform::SupportLog("incoming call refused: a dialog is open");
        p_.engine->Reject();
        return;
    }
    platform::SupportLog("call started: incoming");
    const CallerInfo info = p_.engine->GetCallerInfo();
    // Caller details the engine does not supply become empty texts.
    const QString number = NarrowToWide(info.callerNumber.value_or(std::string()));
    const QString name = NarrowToWide(info.callerName.value_or(std::string()));
    const QString called = NarrowToWide(info.calledNumber.value_or(std::string()));
    if (p_.sound->DeviceIndex() != -1) {
        const int rt = profile_.ringIndex;
        // The user's ring file needs an index inside the list, a file that still exists and the
        // web object to play it. If one is lacking, the built-in ringtone is used.
        const bool ringFile = rt >= 0 && rt < profile_.ringFiles.size() &&
                              QFileInfo::exists(profile_.ringFiles[rt]) && p_.web;
        if (ringFile)
            p_.web->PlayWavFileLoop(profile_.ringFiles[rt], profile_.audioDeviceIndex);
        else
            p_.sound->PlayRingtone(kRingSound);
    }
    p_.timers->Set(TIMER_RING_TIMEOUT, kRingTimeoutMs);
    Status("INCOMMING_CALL_STATUS_LABEL");
    // Clears the rate and destination an earlier call may have left on show.
    p_.window->SetLabelText(QStringLiteral("RATE_DESC"), QString());
    p_.window->SetLabelText(QStringLiteral("DESTINATION_DESC"), QString());
    // Renewed before the dialog runs, since AnswerIncoming sets answeredIncoming on this record
    // from inside it.
    record_.Renew(called, 2, p_.clock->Now());
    incomingOpen_ = true;
    p_.window->RunIncomingDialog(number, name, called);
    incomingOpen_ = false;
}

void CDialerLogic::AnswerIncoming(int) {
    // Set before the engine answers, so a later RejectIncoming does not refuse the call just
    // taken.
    callActive_ = true;
    record_.answeredIncoming = 1;
    // Stops only the looping ring file; the built-in ringtone ends in OnConnected.
    if (p_.web)
        p_.web->StopPlayLoop();
    p_.engine->Answer();
}

void CDialerLogic::RejectIncoming(int) {
    // With a call active nothing is refused and no sound is stopped; only the dialog is closed and
    // the time-out ended. Both ring sources are stopped because either may have been playing.
    if (!callActive_) {
        platform::SupportLog("call ended: the incoming call was refused");
        if (p_.web)
            p_.web->StopPlayLoop();
        p_.sound->StopRingtone();
        p_.engine->Reject();
    }
    p_.window->PostCloseIncoming();
    p_.timers->Kill(TIMER_RING_TIMEOUT);
}

void CDialerLogic::OnDialRequest() {
    const QString text = NarrowToWide(p_.engine->GetDialRequestText());
    // A request is dropped, not queued, when the text has other characters, a call is under way or
    // the engine has not started. "+49" fails on the plus sign, for instance.
    if (!IsDialableText(text) || !Idle() || !engineStarted_)
        return;
    // The number has to be in place before the button handler runs.
    p_.window->SetNumberText(text);
    OnSkinButton(20, 0, 0);
}

// Only logs and notifies; the call flags and timers are left alone.
void CDialerLogic::OnEngineCallTimeout() {
    platform::SupportLog("call set-up timed out");
    Notify("IDS_NOTIFICATION_GENERAL");
}
