/*
 * Joins Qt's tray to CTrayIcon in both directions. Activations of the Qt icon are posted to the
 * window as mouse messages, and CTrayIcon, which keeps the icon's state, calls back into this
 * object to change the icon or open the menu. SetupTray must run before clicks can reach the
 * window through CTrayIcon's own open command.
 */
#include "dialer/tray/DialerTray.h"

#include "platform/gui/WindowMessages.h"
#include "shell/SkinDialog.h"

#include <QCursor>
#include <QMenu>

// icon_ is declared after area_ and so is destroyed first; its destructor can still hide the icon
// through NotifyIcon.
CDialerTray::CDialerTray(platform::IMessageTarget& window, CTrayIcon::Labels labels, QString tip)
    : window_(window), icon_(*this, *this, std::move(labels), std::move(tip)) {
    connect(&area_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                int message = 0;
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                    message = WM_LBUTTONUP;
                    break;
                case QSystemTrayIcon::DoubleClick:
                    message = WM_LBUTTONDBLCLK;
                    break;
                case QSystemTrayIcon::Context:
                    message = WM_RBUTTONUP;
                    break;
                default:
                    return;
                }
                window_.PostMessage(WM_TRAY_NOTIFY, kTrayIconId, message);
            });
}

// Stays false until NotifyIcon has shown the icon, even on a desktop that has a tray.
bool CDialerTray::Available() const {
    return QSystemTrayIcon::isSystemTrayAvailable() && area_.isVisible();
}

void CDialerTray::SetupTray() {
    icon_.SetNotificationWnd(&window_, WM_TRAY_NOTIFY);
}

void CDialerTray::SetIcon(bool voiceMail, const QString& tip) {
    const QIcon& icon = voiceMail ? mailIcon_ : appIcon_;
    // A skin without icons still gets an entry in the tray.
    icon_.SetIcon(icon.isNull() ? QIcon::fromTheme(QStringLiteral("phone")) : icon, &tip);
}

bool CDialerTray::NotifyIcon(Operation op, const QIcon& icon, const QString& tip, bool showTip) {
    if (op == Delete) {
        area_.hide();
        return true;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    area_.setIcon(icon);
    area_.setToolTip(showTip ? tip : QString());
    area_.show();
    return true;
}

void CDialerTray::TrackMenu(const std::vector<PopupEntry>& entries, int defaultIndex) {
    // popup() returns at once, so the menu lives on the heap and deletes itself when it closes.
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].command == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(entries[i].text);
        // defaultIndex counts separators too: in open, separator, About, the index of About is 2.
        if (static_cast<int>(i) == defaultIndex)
            menu->setDefaultAction(action);
        // Copied because the caller's entries may be gone by the time the user picks an action.
        const unsigned command = entries[i].command;
        connect(action, &QAction::triggered, this,
                [this, command] { window_.PostMessage(platform::gui::WM_COMMAND, command, 0); });
    }
    menu->popup(QCursor::pos());
}
