// CDialerLogic: every decision of the main window (its flags, the call
// states, which timer is armed, which engine command follows an event or a
// button), with no widget. The window CDialerDlg forwards its message map,
// hooks and timers here and implements IDialerWindow for what the logic
// shows. Tests drive it with fakes.
//
// UI thread only. Handlers are re-entrant: the incoming-call dialog and the
// settings and login dialogs run nested event loops inside them.
#pragma once

#include "dialer/calls/CallRecord.h"
#include "dialer/ports/DialerPorts.h"
#include "dialer/ports/DialerSeams.h"
#include "dialer/main/SkinMenuItem.h"
#include "engine/EngineMessages.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

struct CUserProfile;

struct DialerParts {
    IDialerEngine* engine = nullptr;
    IDialerWindow* window = nullptr;
    ITimerTable* timers = nullptr;
    IClock* clock = nullptr;
    ISettingsWindow* settings = nullptr;
    ILoginWindow* login = nullptr;
    IProvisioning* provisioning = nullptr;
    ICallMeter* meter = nullptr;
    ISoundPlayer* sound = nullptr;
    IWebControl* web = nullptr; // null when the control could not be created
    ITrayIcon* tray = nullptr;
    INotifier* notifier = nullptr;
    IWebPopups* popups = nullptr;
    ICallLogWindow* callLog = nullptr;
};

// WAVE resource of the ring and ring-back sound.
inline constexpr int kRingSound = 195;
// Menu command ids.
inline constexpr unsigned ID_REDIAL_FIRST = 32793;
inline constexpr unsigned ID_SKIN_MENU_FIRST[3] = {32803, 32813, 32823};
inline constexpr int kMaxMenuItems = 10;

class CDialerLogic {
  public:
    CDialerLogic(DialerParts parts, CUserProfile& profile);

    // --- life cycle --------------------------------------------------
    // After the skin loaded: title, profile defaults, stored settings,
    // remembered credentials, repaint timer.
    void OnInitDialog();
    void StartPhone();
    void OnClose();
    void OnTimer(unsigned id);
    void OnShowLogin();
    void OnFirstLogin();
    void OnEngineSocketFailed();
    void OnEngineSocketError(int error);
    void OnTrayOpen();
    void OnTrayClose();
    // The window is going: hang up a call still up.
    void OnDestroy();
    // What the login reply delivers (its handler is the provisioning
    // client's): credentials and accounts, then the engine is (re)started
    // and registered.
    void OnLoginAccepted(const QString& userId, const QString& pin, const QString& dids);
    // A login ended without new accounts (refused, failed, no reply): the
    // status shows what holds again: online once the engine has started,
    // else nothing, as before the first login.
    void OnLoginEnded();
    void UpdateTrayTip();

    // --- dial pad ----------------------------------------------------
    void OnSkinButton(int id, int x, int y);
    void OnDialKey(const QString& key, int enabled);
    void OnNumberKey(int character);
    void OnOK();
    void OnCancel();
    void OnCommand(unsigned command);
    void OnRedialItem(int position);
    void AddToRedialMenu();
    void OnSkinMenuItem(int menu, int position, const QString& labelKey, const QString& type,
                        const QString& urlId);
    void OnSkinMenuCommand(int menu, int position);
    void OnVolumeChanged(int kind, int level);
    void OnAfterLabelClick();
    void OnSkinPhoneNumber(int n, const QString& f6, int left, int top, int right, int bottom,
                           const QString& f12);
    // The tooltip text of skin button id (for the web link buttons).
    void SetButtonTooltips(std::vector<QString> tooltips) { tooltips_ = std::move(tooltips); }

    // --- engine events and call states -------------------------------
    void OnEngineEvent(int code);
    void AnswerIncoming(int unused = 0);
    void RejectIncoming(int unused = 0);
    void OnDialRequest();
    void OnEngineCallTimeout();

    // --- state, for the window and tests ----------------------------
    bool CallActive() const { return callActive_; }
    bool Connected() const { return connected_; }
    bool RingBack() const { return ringBack_; }
    bool EarlyMedia() const { return earlyMedia_; }
    bool PostCallBalance() const { return postCallBalance_; }
    bool EngineStarted() const { return engineStarted_; }
    bool SettingsOpen() const { return settingsOpen_; }
    bool LoginOpen() const { return loginOpen_; }
    bool IncomingOpen() const { return incomingOpen_; }
    const CallRecord& Record() const { return record_; }
    CallRecord& Record() { return record_; }
    std::time_t ConnectTime() const { return connectTime_; }
    // The numbers of the redial file become the redial list and pop-up.
    void LoadRedialList(const QStringList& numbers);
    const QString& Dids() const { return dids_; }
    const QStringList& RedialList() const { return redialList_; }
    const std::vector<QString>& RedialPopup() const { return redialPopup_; }
    bool HasRedialPopup() const { return redialPopupExists_; }
    void SetTestNumber(const QString& number) { testNumber_ = number; }
    // What the login reply sets before the engine starts.
    void SetCallActive(bool on) { callActive_ = on; }
    void SetLoginOpen(bool on) { loginOpen_ = on; }
    // The upgrade prompt holds incoming calls off as the settings dialog does.
    void SetSettingsOpen(bool on) { settingsOpen_ = on; }
    void SetReplyCredentials(const QString& userId, const QString& pin) {
        replyUserId_ = userId;
        replyPin_ = pin;
    }
    const QString& ReplyUserId() const { return replyUserId_; }
    const QString& ReplyPin() const { return replyPin_; }
    void SetDids(const QString& dids) { dids_ = dids; }
    void SetCallDisplay(int clockFormat, int showBalanceInCall) {
        record_.clockFormat = clockFormat;
        record_.showBalanceInCall = showBalanceInCall;
    }
    void SetRelayFlag(int flag) { relayFlag_ = flag; }
    // The skin's prefix rules ([PREFIXINFO]).
    void SetPrefixRules(const QString& remove, const QString& add) {
        prefixToRemove_ = remove;
        prefixToAdd_ = add;
    }
    // The eighteen settings StartPhone hands to the engine.
    UserAgentSettings EngineSettings() const;

  private:
    struct SkinPopup {
        std::vector<PopupEntry> items;
        std::vector<std::optional<CSkinMenuItem>> entries; // nullopt for a separator
    };

    QString Label(const char* key) const;
    void Status(const char* key);
    void Notify(const char* key);
    void Dial();
    void TestCall();
    void HangUpButton();
    void PlaceDialText();
    void OpenSettings();
    void OpenLogin();
    void RingBackOff();
    void RequestRateIfNeeded();
    void OnRinging(int code);
    void OnConnected();
    void OnCallEnded();
    void BackToIdle();
    void OnFailedCall(int code);
    void OnIncomingCall();
    void VoiceMail(bool on);
    bool Idle() const { return !callActive_; }

    DialerParts p_;
    CUserProfile& profile_;
    CallRecord record_;
    bool callActive_ = false;
    bool postCallBalance_ = false;
    bool connected_ = false;
    // The connected call's failure was logged: its hang-up is not logged again.
    bool failureLogged_ = false;
    bool ringBack_ = false;
    bool earlyMedia_ = false;
    bool settingsOpen_ = false;
    bool loginOpen_ = false;
    bool incomingOpen_ = false;
    bool engineStarted_ = false;
    std::time_t connectTime_ = 0;
    QString dialText_;
    QString testNumber_;
    QString replyUserId_;
    QString replyPin_;
    QString dids_;
    int relayFlag_ = 0;
    QString prefixToRemove_;
    QString prefixToAdd_;
    bool redialPopupExists_ = false;
    std::vector<QString> redialPopup_;
    QStringList redialList_;
    std::array<SkinPopup, 3> skinPopups_;
    std::vector<QString> tooltips_;
    int numberLeft_ = 0;
    int numberBottom_ = 0;
};
