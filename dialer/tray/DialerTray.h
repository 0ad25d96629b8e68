// The main window's tray: CTrayIcon over QSystemTrayIcon and a QMenu. Qt's
// activation reasons become the mouse messages the window receives as
// WM_TRAY_NOTIFY: a click as left button up, a double-click as left
// double-click, the context request as right button up. Where the desktop
// has no tray, Available() is false and the window minimises instead of
// hiding. UI thread only.
#pragma once

#include "dialer/ports/DialerSeams.h"
#include "dialer/tray/TrayIcon.h"

#include <QIcon>
#include <QSystemTrayIcon>

class CDialerTray final : public QObject, public ITrayIcon, public ITrayArea, public ITrayMenu {
  public:
    // window: receives WM_TRAY_NOTIFY and the menu's commands.
    CDialerTray(platform::IMessageTarget& window, CTrayIcon::Labels labels, QString tip);

    void SetIcons(QIcon app, QIcon mail) {
        appIcon_ = std::move(app);
        mailIcon_ = std::move(mail);
    }
    // The menu is a window of its own: it takes the skin's colours only
    // when given them.
    bool Available() const;
    CTrayIcon& Icon() { return icon_; }

    // ITrayIcon
    void SetupTray() override;
    void SetIcon(bool voiceMail, const QString& tip) override;

    // ITrayArea
    bool NotifyIcon(Operation op, const QIcon& icon, const QString& tip, bool showTip) override;
    // ITrayMenu
    void TrackMenu(const std::vector<PopupEntry>& entries, int defaultIndex) override;

  private:
    platform::IMessageTarget& window_;
    QSystemTrayIcon area_;
    CTrayIcon icon_;
    QIcon appIcon_, mailIcon_;
};
