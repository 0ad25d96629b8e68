// What serves behind the seams (DialerSeams.h) until the real windows and
// services exist. Each does the least that keeps the dial pad working: the
// login dialog accepts, the provider's login is answered locally with the
// profile's own credentials (so the engine registers with them), notices go
// to standard error. UI thread only.
#pragma once

#include "dialer/DialerSeams.h"

#include <QString>

#include <functional>

class QWidget;

class CAcceptingLogin final : public ILoginWindow {
  public:
    int RunLogin(CUserProfile&, int) override { return 1; }
};

// The login request answered at once, on the next turn of the event loop,
// with the profile's user id and PIN and the user id as the one account.
class CLocalLogin final : public IProvisioning {
  public:
    using Accept =
        std::function<void(const QString& userId, const QString& pin, const QString& accounts)>;
    CLocalLogin(const CUserProfile& profile, std::function<void(int code)> postEvent,
                Accept accept);
    void SendLogin() override;
    void RequestBalance() override {}
    void RequestRate() override {}

  private:
    const CUserProfile& profile_;
    std::function<void(int)> postEvent_;
    Accept accept_;
};

class CNoCallMeter final : public ICallMeter {
  public:
    void WriteCallLog() override {}
    void SaveRedialFile() override {}
    void OnCallTimerTick() override {}
};

// No tray yet: the tip goes to the window's tooltip.
class CWindowTip final : public ITrayIcon {
  public:
    explicit CWindowTip(QWidget* window) : window_(window) {}
    void SetupTray() override {}
    void SetIcon(bool voiceMail, const QString& tip) override;

  private:
    QWidget* window_;
};

class CStderrNotifier final : public INotifier {
  public:
    void SetupNotifier() override {}
    void Show(const QString& text) override;
};

class CNoWebPopups final : public IWebPopups {
  public:
    void ShowBrowserPopup(const QString&, int, int, int) override {}
};

class CNoCallLogWindow final : public ICallLogWindow {
  public:
    void RunCallLog(CUserProfile&) override {}
};
