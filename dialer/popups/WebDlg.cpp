/*
 * Stands in for a window that lives in the helper process. Show and close only send messages
 * through the shared host; what happened comes back as the host's signals, and this object's own
 * deletion is driven by those.
 */
#include "dialer/popups/WebDlg.h"

#include "dialer/popups/PopupPlacement.h"
#include "dialer/popups/WebHost.h"

#include <QBuffer>
#include <QIcon>
#include <QPixmap>

namespace {

// The icon as PNG for the helper (empty without one).
QByteArray IconPng(const QIcon& icon) {
    QByteArray png;
    if (icon.isNull())
        return png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    icon.pixmap(64, 64).save(&buffer, "PNG");
    return png;
}

} // namespace

CWebDlg::CWebDlg(CWebHost& host, quint32 id, const QRect& rect, const QString& title)
    : host_(host), id_(id), rect_(rect), title_(title) {
    // The host's signals reach each open pop-up, so the id picks out the one meant.
    connect(&host_, &CWebHost::Loaded, this, [this](quint32 id, bool ok) {
        if (id == id_)
            emit LoadFinished(ok);
    });
    connect(&host_, &CWebHost::Closed, this, [this](quint32 id) {
        if (id == id_)
            deleteLater();
    });
    connect(&host_, &CWebHost::Ended, this, &QObject::deleteLater);
}

void CWebDlg::Show(const QIcon& icon, const QString& url) {
    WebHostMessage open;
    open.kind = WebHostMessage::Open;
    open.id = id_;
    open.rect = rect_;
    // An 800 x 600 pop-up gets a 794 x 575 web view.
    open.browserRect = QRect(0, 0, BrowserWidth(rect_.width()), BrowserHeight(rect_.height()));
    open.title = title_;
    open.icon = IconPng(icon);
    open.url = url;
    host_.Send(open);
}

void CWebDlg::close() {
    // With no helper running no Closed would ever arrive, and Send would start a new helper just
    // to close nothing.
    if (!host_.Running()) {
        deleteLater();
        return;
    }
    WebHostMessage close;
    close.kind = WebHostMessage::Close;
    close.id = id_;
    host_.Send(close);
}
