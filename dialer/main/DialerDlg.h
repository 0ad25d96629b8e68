// CDialerDlg: the main window, the skinned dial pad. The thin Qt side of
// CDialerLogic: it owns the engine, the incoming-call dialog and the
// stand-ins of the later windows, routes its message map, skin hooks and
// timers to the logic, and implements the surface the logic draws on.
//
// Life: construct with the profile; OnInitDialog() (false: the skin did not
// load and the window has ended); show(); the program's event loop runs
// until the window ends (QDialog::finished). UI thread only.
#pragma once

#include "dialer/main/BalanceRateReplies.h"
#include "dialer/calls/CallLogDlg.h"
#include "dialer/calls/CallMeter.h"
#include "dialer/provisioning/ContentDownloads.h"
#include "dialer/sound/DeviceSound.h"
#include "shell/DialEdit.h"
#include "dialer/main/DialerLogic.h"
#include "dialer/main/DialerProvisioning.h"
#include "dialer/ports/DialerTimers.h"
#include "dialer/tray/DialerTray.h"
#include "dialer/main/DialerUpgrade.h"
#include "dialer/main/MainWindowParts.h"
#include "dialer/inbound/InboundCallDlg.h"
#include "dialer/login/LoginDlg.h"
#include "dialer/sound/PortAudioBackend.h"
#include "dialer/settings/SettingsWindow.h"
#include "dialer/sound/SoundPlayerWnd.h"
#include "dialer/tray/TaskbarNotifier.h"
#include "dialer/popups/WebControl.h"
#include "dialer/popups/WebPopups.h"
#include "engine/PhoneEngine.h"
#include "shell/SkinDialog.h"

#include <QIcon>

#include <memory>
#include <optional>

class CPhoneEngineAdapter;

class CDialerDlg : public CSkinDialog,
                   public IMainWindowParts,
                   public IDialEditOwner,
                   public IInboundCallOwner,
                   public ITimerTable,
                   public IClock {
    Q_OBJECT
  public:
    // engineParts: what the engine is built from (tests pass a null voice
    // device); the defaults build the real one.
    explicit CDialerDlg(CUserProfile* profile, QWidget* parent = nullptr,
                        PhoneEngineParts engineParts = {});
    ~CDialerDlg() override;

    bool OnInitDialog() override;
    // The window is shown: what waited for it (G.723.1's library) loads now,
    // in the background.
    void OnWindowUp();
    // IMainWindowParts
    CDialerLogic& Logic() override { return logic_; }
    CCallMeter& Meter() override { return meter_; }
    CWebPopups& Popups() override { return popups_; }
    CDialerUpgrade& Upgrade() override { return upgrade_; }
    platform::gui::WindowMessages& Messages() override { return CSkinDialog::Messages(); }
    QWidget& Widget() override { return *this; }
    CTaskbarNotifier& Notifier() { return notifier_; }
    CSettingsWindow& Settings() override { return settings_; }
    // The web dialing control; null when it could not be made.
    CWebControl* WebControl() { return web_.get(); }
    CContentQueue& Content() override { return content_->Queue(); }
    // The web address of a link id, with the reply's credentials.
    QString BuildWebUrl(int urlId) const;
    CDialEdit& NumberField() { return *number_; }
    CInboundCallDlg& InboundDialog() { return *inbound_; }
    // The engine's bound SIP port (0 before it started).
    int LocalSipPort() const;

    // Skin hooks and keys.
    void OnSkinButton(int id, int x, int y) override { logic_.OnSkinButton(id, x, y); }
    void OnOK() override { logic_.OnOK(); }
    void OnCancel() override { logic_.OnCancel(); }
    void OnClose() override { logic_.OnClose(); }
    void OnTrayOpen() override { logic_.OnTrayOpen(); }
    void OnTrayClose() override { logic_.OnTrayClose(); }
    void OnAbout() override { ShowAbout(); }
    void OnCommand(unsigned id) override { logic_.OnCommand(id); }
    std::intptr_t OnTrayNotify(std::uintptr_t iconId, std::intptr_t mouseMessage) override;
    void OnSkinPhoneNumber(int n, const QString& f2, const QString& f3, const QString& f4,
                           const QString& f5, const QString& f6, const WinRect& rect,
                           const QString& f11, const QString& f12) override;
    void OnSkinMenuItem(int menu, int position, const QString& f2, const QString& f3,
                        const QString& f4) override {
        logic_.OnSkinMenuItem(menu, position, f2, f3, f4);
    }
    void OnVolumeChanged(int kind, int value) override;
    void OnAfterLabelClick() override { logic_.OnAfterLabelClick(); }
    int OnSkinTimer(unsigned id) override;
    void OnDialogMouseMove(QPoint point) override;

    // IInboundCallOwner
    void AnswerIncoming(int unused) override { logic_.AnswerIncoming(unused); }
    void RejectIncoming(int unused) override { logic_.RejectIncoming(unused); }

    // IDialEditOwner
    bool IsCallActive() const override { return logic_.CallActive(); }
    platform::IMessageTarget& DialKeyTarget() override { return Messages(); }

    // IDialerWindow
    QString GetLabel(const QString& key) const override { return CSkinDialog::GetLabel(key); }
    void SetLabelText(const QString& name, const QString& text) override {
        CSkinDialog::SetLabelText(name, text);
    }
    void SetTrackbarPos(const QString& name, int pos) override {
        CSkinDialog::SetTrackbarPos(name, pos);
    }
    void SetTitle(const QString& title) override { setWindowTitle(title); }
    QString NumberText() const override;
    void SetNumberText(const QString& text) override;
    void TypeIntoNumberField(QChar ch) override;
    void RepaintNumberField() override;
    void FocusNumberField() override;
    void PlaceNumberField(int left, int top, int width, int height, std::uint32_t backColor,
                          std::uint32_t textColor) override;
    void ShowPopup(const std::vector<PopupEntry>& entries, int x, int y) override;
    void EndWindow() override;
    void PostClose() override;
    void HideWindow() override;
    void ShowWindow() override;
    void ShowAbout() override;
    void ShowErrorBox(const QString& text, const QString& caption, const char* logAs) override;
    void RunIncomingDialog(const QString& number, const QString& name,
                           const QString& called) override;
    void PostCloseIncoming() override;

    // ITimerTable over the window's timers; IClock.
    void Set(unsigned id, int periodMs) override { Timers().Set(id, periodMs); }
    void Kill(unsigned id) override { Timers().Kill(id); }
    bool IsSet(unsigned id) const override;
    std::time_t Now() const override;

  private:
    void RegisterMessageMap();
    void LoadIcons(const QString& appIcon, const QString& mailIcon);

    CUserProfile* profile_;
    CDialEdit* number_; // child widget
    std::unique_ptr<CPhoneEngineAdapter> engine_;
    std::unique_ptr<CInboundCallDlg> inbound_;
    std::unique_ptr<CPortAudioBackend> audio_;
    std::unique_ptr<CWebControl> web_; // null when it could not be made
    CSettingsWindow settings_;
    CLoginWindow login_;
    std::unique_ptr<CDialerProvisioning> provisioning_;
    CWaveResources waveResources_;
    std::unique_ptr<CSoundPlayerWnd> soundWindow_;
    std::unique_ptr<CSoundPlayerSeam> sound_;
    CDialerTray tray_;
    CTaskbarNotifier notifier_;
    CWebPopups popups_;
    CDialerUpgrade upgrade_{*this, popups_};
    std::unique_ptr<CContentDownloads> content_;
    CCallLogWindow callLog_{this};
    CDialerLogic logic_;
    // After the logic, whose record and lists they use; the logic and the
    // provisioning only keep their addresses until then.
    CStringScrambler scrambler_;
    CCallMeter meter_;
    CBalanceRateReplies replies_;
    QIcon appIcon_, mailIcon_;
    // Where the window was when it was hidden to the tray: it comes back
    // there, placed by us rather than by the window manager.
    std::optional<QPoint> hiddenAt_;
};
