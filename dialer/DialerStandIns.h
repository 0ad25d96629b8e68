// What serves behind the seams (DialerSeams.h) until the real windows and
// services exist. Each does the least that keeps the dial pad working:
// notices go to standard error. UI thread only.
#pragma once

#include "dialer/DialerSeams.h"

#include <QString>

class QWidget;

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
