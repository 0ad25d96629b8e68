#include "dialer/webhost/WebPopupWindow.h"

#include "dialer/web/WebViewModule.h"

#include <QIcon>
#include <QKeyEvent>

#include <cstdio>

CWebPopupWindow::CWebPopupWindow(IWebViewModule& module)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setAttribute(Qt::WA_DeleteOnClose);
    view_ = module.CreateWebView(this);
    if (!view_) {
        std::fprintf(stderr, "web pop-up: no web view could be made\n");
        return;
    }
    // The view is a QWebEngineView; named by its signal so that this
    // program links no Qt WebEngine of its own.
    connect(view_->Widget(), SIGNAL(loadFinished(bool)), this, SIGNAL(LoadFinished(bool)));
}

void CWebPopupWindow::Present(const QRect& rect, const QRect& browserRect, const QString& title,
                              const QIcon& icon) {
    // rect is the frame, title bar included (the dialer keeps it on the
    // screen); the inside is the browser's size.
    resize(browserRect.size());
    move(rect.topLeft());
    if (view_)
        view_->Widget()->setGeometry(browserRect);
    setWindowTitle(title);
    setWindowIcon(icon);
    show();
}

void CWebPopupWindow::Navigate(const QString& url) {
    if (view_)
        view_->Navigate(url);
}

// Escape closes the pop-up, also from the page when the page leaves the key
// unhandled.
void CWebPopupWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
