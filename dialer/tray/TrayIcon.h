// CTrayIcon: the dialer's icon in the notification area, its tip (at most
// 63 characters) and its menu (open, About, close), whose texts come from
// the language labels at every click. The notification area itself is
// behind ITrayArea (QSystemTrayIcon in the program, a fake in tests); the
// menu is shown through ITrayMenu. Mouse events arrive as WM_TRAY_NOTIFY
// (wParam icon id, lParam the mouse message) at the window set with
// SetNotificationWnd, which hands them to OnTrayNotification.
//
// UI thread only.
#pragma once

#include "dialer/ports/DialerPorts.h"
#include "platform/MessageTarget.h"

#include <QIcon>
#include <QString>

#include <functional>
#include <vector>

inline constexpr unsigned kTrayIconId = 142;

// The mouse messages a tray icon reports.
inline constexpr int WM_LBUTTONUP = 0x0202;
inline constexpr int WM_LBUTTONDBLCLK = 0x0203;
inline constexpr int WM_RBUTTONUP = 0x0205;
inline constexpr int WM_RBUTTONDBLCLK = 0x0206;

class ITrayArea {
  public:
    enum Operation { Add, Modify, Delete };
    virtual ~ITrayArea() = default;
    // tip: shown when showTip; false when the area refused.
    virtual bool NotifyIcon(Operation op, const QIcon& icon, const QString& tip, bool showTip) = 0;
};

class ITrayMenu {
  public:
    virtual ~ITrayMenu() = default;
    // At the cursor, entry defaultIndex shown as the default; a chosen
    // command goes to the notification window as WM_COMMAND.
    virtual void TrackMenu(const std::vector<PopupEntry>& entries, int defaultIndex) = 0;
};

class CTrayIcon {
  public:
    using Labels = std::function<QString(const QString& key)>;
    CTrayIcon(ITrayArea& area, ITrayMenu& menu, Labels labels, QString tip);
    ~CTrayIcon();

    void SetNotificationWnd(platform::IMessageTarget* window, unsigned message) {
        window_ = window;
        message_ = message;
    }
    // Shows (adds or modifies) the icon, or with a null icon removes it.
    // A null tip keeps the present tip. Returns the area's success.
    bool SetIcon(const QIcon& icon, const QString* tip);
    // 1 when the event was handled, else 0.
    int OnTrayNotification(unsigned iconId, int mouseMessage);

    bool Shown() const { return shown_; }
    const QString& Tip() const { return tip_; }

  private:
    ITrayArea& area_;
    ITrayMenu& menu_;
    Labels labels_;
    QString tip_;
    QIcon icon_;
    bool shown_ = false;
    platform::IMessageTarget* window_ = nullptr;
    unsigned message_ = 0;
};
