#include "dialer/webhost/WebPopupWindow.h"

#include "dialer/web/WebViewModule.h"

#include <QIcon>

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
    setGeometry(rect);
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
