/*
 * Opens pop-ups and keeps the list that decides how long the helper process lives. A request is
 * placed, fitted to the screen, listed and then shown through the shared host; when the last
 * listed pop-up is destroyed, the host is stopped. The list holds QPointers, since pop-ups delete
 * themselves.
 */
#include "dialer/popups/WebPopups.h"

#include "dialer/popups/PopupPlacement.h"
#include "dialer/popups/WebDlg.h"

#include <QScreen>
#include <QTimer>
#include <QWidget>

CWebPopups::CWebPopups(QWidget& mainWindow, WebUrl webUrl, Unshown unshown)
    : main_(mainWindow), webUrl_(std::move(webUrl)), unshown_(std::move(unshown)) {
    // Queued: the helper's end is noticed inside its own read, where a
    // modal box must not run.
    QObject::connect(
        &host_, &CWebHost::Ended, &host_, [this] { unshown_(PopupFailure::HelperEnded); },
        Qt::QueuedConnection);
}

CWebPopups::~CWebPopups() {
    CloseBrowserPopups();
}

void CWebPopups::ShowBrowserPopup(const QString& title, int width, int height, int urlId) {
    ShowBrowserPopup(QString(), 0, 0, width, height, true, title, true, urlId);
}

CWebDlg* CWebPopups::ShowBrowserPopup(const QString& url, int x, int y, int width, int height,
                                      bool usePlacement, const QString& title, bool build,
                                      int urlId) {
    // The refusal is reported from the event loop, after the caller has its null result, and is
    // dropped if host_ is destroyed first.
    if (WebPagesRefusedAsRoot()) {
        QTimer::singleShot(0, &host_, [this] { unshown_(PopupFailure::AsRoot); });
        return nullptr;
    }
    PopupRect rect{x, y, width, height};
    const QScreen* screen = main_.screen();
    if (usePlacement) {
        const QRect display = screen ? screen->geometry() : QRect();
        const QRect frame = main_.frameGeometry();
        // The edges are computed as left plus width because QRect::right() is one less: left 100
        // and width 400 give 500, not 499.
        const WinRect m{frame.left(), frame.top(), frame.left() + frame.width(),
                        frame.top() + frame.height()};
        rect = PlacePopup(FindPlacement(placements_, urlId), display.width(), display.height(), m);
    }
    if (screen) {
        const QRect free = screen->availableGeometry();
        rect = KeepOnScreen(rect, {free.x(), free.y(), free.width(), free.height()});
    }
    auto* popup =
        new CWebDlg(host_, nextId_++, QRect(rect.x, rect.y, rect.width, rect.height), title);
    // With host_ as context the connection ends with the host, so a pop-up destroyed later cannot
    // call back into it.
    QObject::connect(popup, &QObject::destroyed, &host_, [this] { PopupGone(); });
    // Pop-ups closed from their frame are gone: drop them from the list.
    std::erase_if(open_, [](const QPointer<CWebDlg>& p) { return p.isNull(); });
    open_.emplace_back(popup);
    popup->Show(main_.windowIcon(), build ? webUrl_(urlId) : url);
    return popup;
}

void CWebPopups::PopupGone() {
    // QPointers are already null when destroyed is emitted, so the pop-up that is going is dropped
    // here as well.
    std::erase_if(open_, [](const QPointer<CWebDlg>& p) { return p.isNull(); });
    if (open_.empty())
        host_.Stop();
}

void CWebPopups::CloseBrowserPopups() {
    std::vector<QPointer<CWebDlg>> closing;
    // Each delete runs PopupGone, which erases from open_; swapping the list out first keeps this
    // loop's vector untouched.
    closing.swap(open_);
    for (const QPointer<CWebDlg>& popup : closing)
        delete popup.data();
    // Does nothing if PopupGone has already stopped the helper during the loop; it matters when no
    // pop-up was left to delete.
    host_.Stop();
}

std::vector<CWebDlg*> CWebPopups::OpenPopups() const {
    std::vector<CWebDlg*> out;
    for (const QPointer<CWebDlg>& popup : open_)
        if (popup)
            out.push_back(popup.data());
    return out;
}
