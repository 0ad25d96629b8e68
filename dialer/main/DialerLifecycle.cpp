// The main window's life: start-up, starting the engine, the login
// openers, the timers, closing with log-off, the tray's commands.
#include "dialer/main/DialerLogic.h"
#include "dialer/ports/DialerTimers.h"

#include "engine/net/UdpSocket.h"
#include "platform/gui/TextConversion.h"
#include "shell/UserProfile.h"

using platform::WideToNarrow;

// Takes the main window from set-up to teardown. Set-up loads the profile and then logs in with
// remembered credentials or arms a timer that opens the login dialog; without XML login the next
// step is StartPhone, otherwise a provisioning request. StartPhone initialises the engine once and
// restarts it on later calls. The flags engineStarted_, loginOpen_, settingsOpen_ and callActive_
// are shared between handlers, because dialogs run nested event loops in which timers and tray
// commands still arrive. Closing with accounts takes two passes through OnClose, told apart by
// dids_.
CDialerLogic::CDialerLogic(DialerParts parts, CUserProfile& profile)
    : p_(parts), profile_(profile) {}

QString CDialerLogic::Label(const char* key) const {
    return p_.window->GetLabel(QString::fromLatin1(key));
}

void CDialerLogic::Status(const char* key) {
    p_.window->SetLabelText(QStringLiteral("Call_STATUS"), Label(key));
}

void CDialerLogic::Notify(const char* key) {
    p_.notifier->Show(Label(key));
}

void CDialerLogic::OnInitDialog() {
    redialList_.clear();
    p_.window->SetTitle(Label("APP_NAME"));
    // These defaults go in before LoadSettings so that stored values can replace them; set
    // afterwards, they would overwrite what was loaded.
    profile_.billingMode = 1;
    profile_.callLogColumns = {1, 1, 1, 0, 1, 1, 0, 0};
    profile_.callLogLayout = 1;
    profile_.callLogDurationFormat = 2;
    profile_.showLoginOnly = 0;
    record_ = CallRecord{};
    p_.settings->LoadSettings(profile_);
    // The mode alone is not enough: with an empty user id or PIN the login dialog comes up by
    // timer instead.
    if (profile_.credentialsMode == kRememberCredentialsMode && !profile_.userId.isEmpty() &&
        !profile_.pin.isEmpty()) {
        if (profile_.xmlLogin) {
            p_.provisioning->SendLogin();
        } else {
            Status("ONLINE_STATUS_LABEL");
            StartPhone();
        }
    } else {
        p_.timers->Set(TIMER_FIRST_LOGIN, kFirstLoginMs);
    }
    p_.timers->Set(TIMER_REPAINT, kRepaintMs);
    p_.window->SetLabelText(QStringLiteral("CALL_TIMER"), QStringLiteral("00:00:00"));
}

UserAgentSettings CDialerLogic::EngineSettings() const {
    UserAgentSettings s;
    s.proxyHost = WideToNarrow(profile_.sipProxyAddress);
    s.audioDeviceName = WideToNarrow(profile_.audioDeviceName);
    s.proxyPort = profile_.sipProxyPort;
    s.localSipPort = profile_.localSipPort;
    s.rtpPortLow = profile_.rtpPortLow;
    s.rtpPortHigh = profile_.rtpPortHigh;
    s.codec = profile_.codec;
    s.tunnelPort = profile_.relayMode ? profile_.relayPort : 0;
    s.relayServerHost = WideToNarrow(profile_.relayServerHost);
    s.relayServerPort = profile_.relayServerPort;
    s.relayHeaderFormat = profile_.relayType;
    // relayFlag_ 2 turns the tunnel on, 1 leaves it to the profile and any other value turns it
    // off. With the initial flag 0, a profile with relayMode 1 still yields false.
    s.tunnelOn = relayFlag_ == 2 ? true : relayFlag_ == 1 ? profile_.relayMode != 0 : false;
    s.stunServer = WideToNarrow(profile_.stunServerHost);
    s.stunPort = profile_.stunServerPort;
    s.audioDeviceIndex = profile_.audioDeviceIndex;
    s.stunOn = profile_.stunEnabled != 0;
    return s;
}

void CDialerLogic::StartPhone() {
    const std::string user = WideToNarrow(replyUserId_), pin = WideToNarrow(replyPin_);
    // Once the engine is up, a further call only passes it the current credentials and settings;
    // Init, the tray, the notifier and the balance timer belong to the first successful start.
    if (engineStarted_) {
        // The engine may refuse (no credentials yet); the window stays as it is.
        p_.engine->Start(user, pin, EngineSettings());
        UpdateTrayTip();
        if (!profile_.xmlLogin)
            p_.provisioning->RequestBalance();
        return;
    }
    // A failed Init has posted WM_ENGINE_SOCKET_FAILED.
    if (!p_.engine->Init(profile_.localSipPort))
        return;
    // Set only after Init succeeded, so that after a failure the next StartPhone tries Init again.
    engineStarted_ = true;
    p_.engine->Start(user, pin, EngineSettings());
    redialPopupExists_ = true;
    p_.tray->SetupTray();
    UpdateTrayTip();
    p_.notifier->SetupNotifier();
    p_.timers->Set(TIMER_BALANCE, kBalanceMs);
}

// With the title Phone and dids_ 1001 the tip reads Phone-1001; without accounts it is the title
// alone.
void CDialerLogic::UpdateTrayTip() {
    QString tip = Label("APP_NAME");
    if (!dids_.isEmpty())
        tip += QLatin1Char('-') + dids_;
    p_.tray->SetIcon(false, tip);
}

// The reply fields are stored first because StartPhone reads the credentials from them and the
// tray tip reads dids_.
void CDialerLogic::OnLoginAccepted(const QString& userId, const QString& pin, const QString& dids) {
    replyUserId_ = userId;
    replyPin_ = pin;
    dids_ = dids;
    StartPhone();
    // StartPhone reports no result, so the flag tells whether Init succeeded; without it, accounts
    // would be registered on an engine that did not start.
    if (engineStarted_ && !dids_.isEmpty())
        p_.engine->Register(WideToNarrow(dids_));
    OnEngineEvent(ENGINE_EVT_IDLE);
}

void CDialerLogic::OnLoginEnded() {
    p_.window->SetLabelText(QStringLiteral("Call_STATUS"),
                            engineStarted_ ? Label("ONLINE_STATUS_LABEL") : QString());
}

void CDialerLogic::OnTimer(unsigned id) {
    switch (id) {
    case TIMER_CALL_CLOCK:
        p_.meter->OnCallTimerTick();
        break;
    case TIMER_BALANCE:
        p_.provisioning->RequestBalance();
        break;
    case TIMER_POST_CALL_BALANCE:
        p_.provisioning->RequestBalance();
        p_.timers->Kill(TIMER_POST_CALL_BALANCE);
        postCallBalance_ = false;
        break;
    case TIMER_RING_TIMEOUT:
        RejectIncoming();
        break;
    case TIMER_FIRST_LOGIN:
        // Killed before the dialog opens: its nested event loop would otherwise let this timer
        // fire again while the login is still running.
        p_.timers->Kill(TIMER_FIRST_LOGIN);
        OnFirstLogin();
        break;
    case TIMER_LOGOFF:
        p_.timers->Kill(TIMER_LOGOFF);
        OnClose();
        break;
    case TIMER_NEXT_DOWNLOAD:
        // The content queue it would serve is not kept yet.
        p_.timers->Kill(TIMER_NEXT_DOWNLOAD);
        break;
    case TIMER_REPAINT:
        p_.window->RepaintNumberField();
        break;
    default:
        break;
    }
}

namespace {

// The login dialog of the first-login paths; LOGIN_RESULT_QUIT posts the
// close. -1 when a login dialog runs already (it is never stacked).
int RunFirstLoginDialog(ILoginWindow& login, IDialerWindow& window, CUserProfile& profile,
                        bool& loginOpen) {
    if (loginOpen)
        return -1;
    if (profile.showLoginOnly)
        window.HideWindow();
    // The reference writes through to the logic's loginOpen_, so tray commands arriving during
    // RunLogin see that a login is open.
    loginOpen = true;
    const int result = login.RunLogin(profile, 0);
    if (profile.showLoginOnly)
        window.ShowWindow();
    loginOpen = false;
    if (result == LOGIN_RESULT_QUIT)
        window.PostClose();
    return result;
}

} // namespace

void CDialerLogic::OnShowLogin() {
    const int result = RunFirstLoginDialog(*p_.login, *p_.window, profile_, loginOpen_);
    // Unlike OnFirstLogin, this sends the provisioning request whatever xmlLogin says.
    if (result != -1 && result != LOGIN_RESULT_QUIT)
        p_.provisioning->SendLogin();
}

void CDialerLogic::OnFirstLogin() {
    const int result = RunFirstLoginDialog(*p_.login, *p_.window, profile_, loginOpen_);
    if (result == -1 || result == LOGIN_RESULT_QUIT)
        return;
    if (profile_.xmlLogin) {
        p_.provisioning->SendLogin();
    } else {
        StartPhone();
        Status("ONLINE_STATUS_LABEL");
    }
}

void CDialerLogic::OnEngineSocketFailed() {
    // The settings dialog runs a nested loop, so a second failure message can arrive while it is
    // open; the flag keeps a second dialog from opening.
    if (settingsOpen_)
        return;
    settingsOpen_ = true;
    p_.engine->DestroyVoice();
    const int result = p_.settings->RunSettings(profile_, SETTINGS_PAGE_PROXY);
    settingsOpen_ = false;
    // Result 1 tries the start again with the edited profile; result 2 only rebuilds the voice
    // part with the chosen audio device.
    if (result == 1)
        StartPhone();
    else if (result == 2)
        p_.engine->RecreateVoice(WideToNarrow(profile_.audioDeviceName), profile_.audioDeviceIndex);
}

void CDialerLogic::OnEngineSocketError(int error) {
    // An error without a label key gives null and shows no box.
    if (const char* key = SocketErrorLabelKey(error))
        p_.window->ShowErrorBox(Label(key), Label("APP_NAME"), key);
}

void CDialerLogic::OnClose() {
    if (callActive_)
        return;
    p_.meter->SaveRedialFile();
    // The first pass clears dids_, so the call from TIMER_LOGOFF, or another close before it,
    // takes this branch and ends the window. Without accounts the first pass already ends here.
    if (dids_.isEmpty()) {
        p_.window->EndWindow();
        return;
    }
    // Log off; TIMER_LOGOFF ends the window two seconds later whatever the
    // network answers.
    dids_.clear();
    Status("LOGINGOFF_STATUS_LABEL");
    p_.timers->Set(TIMER_LOGOFF, kLogoffMs);
    p_.engine->UnregisterAll();
}

void CDialerLogic::OnTrayOpen() {
    // While a login runs, the window is not brought up; with showLoginOnly it is kept hidden
    // behind the dialog.
    if (!loginOpen_)
        p_.window->ShowWindow();
    else if (profile_.showLoginOnly)
        p_.window->HideWindow();
}

void CDialerLogic::OnTrayClose() {
    // Closing from inside a dialog's nested loop would end the window beneath that dialog.
    if (!settingsOpen_ && !loginOpen_)
        OnClose();
}

void CDialerLogic::OnDestroy() {
    p_.timers->Kill(TIMER_BALANCE);
    if (callActive_) {
        // Cleared before HangUp, so whatever reads the flag during the hang-up already sees no
        // active call.
        callActive_ = false;
        p_.engine->HangUp();
    }
}
