/*
 * Opens web pop-ups and tracks them through QPointers, because a pop-up deletes itself when its
 * user closes it. The short ShowBrowserPopup calls the long one, which makes the window, places
 * it, shows it, sends it to its address and adds it to open_.
 */
#include "dialer/WebPopups.h"

#include "dialer/PopupPlacement.h"
#include "dialer/WebDlg.h"
#include "dialer/WebViewLoader.h"

#include <QScreen>
#include <QWidget>

CWebPopups::~CWebPopups() {
    CloseBrowserPopups();
}

void CWebPopups::ShowBrowserPopup(const QString& title, int width, int height, int urlId) {
    ShowBrowserPopup(QString(), 0, 0, width, height, true, title, true, urlId);
}

CWebDlg* CWebPopups::ShowBrowserPopup(const QString& url, int x, int y, int width, int height,
                                      bool usePlacement, const QString& title, bool build,
                                      int urlId) {
    auto* popup = new CWebDlg(main_.windowIcon(), LoadWebViewModule());
    PopupRect rect{x, y, width, height};
    if (usePlacement) {
        const QScreen* screen = main_.screen();
        const QRect display = screen ? screen->geometry() : QRect();
        const QRect frame = main_.frameGeometry();
        // Right and bottom are left + width and top + height, one more than QRect's own right()
        // and bottom(): left 100 with width 400 gives 500, not 499.
        const WinRect m{frame.left(), frame.top(), frame.left() + frame.width(),
                        frame.top() + frame.height()};
        rect = PlacePopup(FindPlacement(placements_, urlId), display.width(), display.height(), m);
    }
    popup->setGeometry(rect.x, rect.y, rect.width, rect.height);
    popup->ResizeBrowser(0, 0, rect.width, rect.height);
    popup->setWindowTitle(title);
    popup->show();
    // With build set the address comes from urlId and url is ignored.
    popup->Navigate(build ? webUrl_(urlId) : url);
    // Pop-ups closed from their frame are gone: drop them from the list.
    std::erase_if(open_, [](const QPointer<CWebDlg>& p) { return p.isNull(); });
    open_.emplace_back(popup);
    return popup;
}

void CWebPopups::CloseBrowserPopups() {
    for (const QPointer<CWebDlg>& popup : open_)
        if (popup) {
            popup->hide();
            // Deleting nulls the QPointer but leaves its place in open_, so the loop can go on.
            delete popup.data();
        }
    open_.clear();
}

std::vector<CWebDlg*> CWebPopups::OpenPopups() const {
    std::vector<CWebDlg*> out;
    for (const QPointer<CWebDlg>& popup : open_)
        if (popup)
            out.push_back(popup.data());
    return out;
}
