/*
 * Keeps the tray icon's state and turns it into add, modify and delete requests to the area.
 * shown_ decides which request SetIcon sends, and OnTrayNotification answers clicks with the menu
 * or an open command.
 */
#include "dialer/tray/TrayIcon.h"

#include "platform/gui/WindowMessages.h"
#include "shell/SkinDialog.h"

namespace {
constexpr qsizetype kMaxTip = 63;
} // namespace

CTrayIcon::CTrayIcon(ITrayArea& area, ITrayMenu& menu, Labels labels, QString tip)
    : area_(area), menu_(menu), labels_(std::move(labels)), tip_(tip.left(kMaxTip)) {}

// The area must outlive this object, as a shown icon is removed here.
CTrayIcon::~CTrayIcon() {
    SetIcon(QIcon(), nullptr);
}

bool CTrayIcon::SetIcon(const QIcon& icon, const QString* tip) {
    ITrayArea::Operation op;
    if (!icon.isNull()) {
        op = shown_ ? ITrayArea::Modify : ITrayArea::Add;
        icon_ = icon;
    } else {
        // Nothing to remove counts as success, without a call to the area.
        if (!shown_)
            return true;
        op = ITrayArea::Delete;
    }
    if (tip)
        tip_ = tip->left(kMaxTip);
    const bool ok = area_.NotifyIcon(op, icon_, tip_, !tip_.isEmpty());
    // A refused request also clears shown_, so the next SetIcon tries a fresh Add.
    shown_ = ok && op != ITrayArea::Delete;
    if (!shown_)
        icon_ = QIcon();
    return ok;
}

int CTrayIcon::OnTrayNotification(unsigned iconId, int mouseMessage) {
    if (iconId != kTrayIconId)
        return 0;
    if (mouseMessage != WM_LBUTTONUP && mouseMessage != WM_LBUTTONDBLCLK &&
        mouseMessage != WM_RBUTTONUP && mouseMessage != WM_RBUTTONDBLCLK)
        return 0;
    // Texts are read at every click, so a new language shows at the next.
    const std::vector<PopupEntry> entries = {
        {ID_TRAY_OPEN, labels_(QStringLiteral("TRAY_MENU_OPEN"))},   {},
        {ID_TRAY_ABOUT, labels_(QStringLiteral("TRAY_MENU_ABOUT"))}, {},
        {ID_TRAY_CLOSE, labels_(QStringLiteral("TRAY_MENU_CLOSE"))},
    };
    // Only a right button up opens the menu; the other three messages post the open command, or
    // nothing before a window is set.
    if (mouseMessage == WM_RBUTTONUP)
        menu_.TrackMenu(entries, 0);
    else if (window_)
        window_->PostMessage(platform::gui::WM_COMMAND, ID_TRAY_OPEN, 0);
    return 1;
}
