// The windows and services the main window's logic talks to: each is the
// few calls the logic makes on it, so that tests can put fakes in their
// place. UI thread only.
#pragma once

#include <QString>

struct CUserProfile;

// The settings dialog: loading the stored settings into the profile, and
// running the dialog modally on a page. Result 1 OK, 2 cancel.
class ISettingsWindow {
  public:
    virtual ~ISettingsWindow() = default;
    virtual void LoadSettings(CUserProfile& profile) = 0;
    virtual int RunSettings(CUserProfile& profile, int page) = 0;
};
inline constexpr int SETTINGS_PAGE_PROXY = 3;

// The login dialog, run modally. Result LOGIN_RESULT_QUIT ends the program;
// 1 asks for a login request.
class ILoginWindow {
  public:
    virtual ~ILoginWindow() = default;
    virtual int RunLogin(CUserProfile& profile, int mode) = 0;
};
inline constexpr int LOGIN_RESULT_QUIT = 100;

// The provider's service: login, balance and rate requests.
class IProvisioning {
  public:
    virtual ~IProvisioning() = default;
    virtual void SendLogin() = 0;
    virtual void RequestBalance() = 0;
    virtual void RequestRate() = 0;
};

// Call metering and the per-user files.
class ICallMeter {
  public:
    virtual ~ICallMeter() = default;
    virtual void WriteCallLog() = 0;
    virtual void SaveRedialFile() = 0;
    virtual void OnCallTimerTick() = 0;
};

// The hidden sound window: keypad tones and the looped ring sound.
class ISoundPlayer {
  public:
    virtual ~ISoundPlayer() = default;
    virtual int DeviceIndex() const = 0;
    virtual void SetDevice(int index) = 0;
    virtual void PlayTone(int resource) = 0;
    virtual void PlayRingtone(int resource) = 0;
    virtual void StopRingtone() = 0;
};

// The web dialing control's sound calls (ring files).
class IWebControl {
  public:
    virtual ~IWebControl() = default;
    virtual void PlayWavFileLoop(const QString& path, int deviceIndex) = 0;
    virtual void StopPlayLoop() = 0;
};

// Tray icon and slide-in notifier.
class ITrayIcon {
  public:
    virtual ~ITrayIcon() = default;
    virtual void SetupTray() = 0;
    virtual void SetIcon(bool voiceMail, const QString& tip) = 0;
};
class INotifier {
  public:
    virtual ~INotifier() = default;
    virtual void SetupNotifier() = 0;
    virtual void Show(const QString& text) = 0;
};

// Web pop-ups and the call-log window.
class IWebPopups {
  public:
    virtual ~IWebPopups() = default;
    virtual void ShowBrowserPopup(const QString& title, int width, int height, int urlId) = 0;
};
class ICallLogWindow {
  public:
    virtual ~ICallLogWindow() = default;
    virtual void RunCallLog(CUserProfile& profile) = 0;
};
