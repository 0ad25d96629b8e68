/*
 * Builds a pop-up window around a web view that may be missing. view_ stays null when there is no
 * module or the module makes no view, and Navigate and ResizeBrowser then do nothing.
 */
#include "dialer/WebDlg.h"

#include "dialer/PopupPlacement.h"
#include "dialer/web/WebViewModule.h"

#include <cstdio>

CWebDlg::CWebDlg(const QIcon& icon, IWebViewModule* module)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    // Closing deletes the object, so whoever keeps a pop-up needs a guarded pointer such as
    // QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(icon);
    if (module)
        view_ = module->CreateWebView(this);
    if (!view_) {
        std::fprintf(stderr, "web pop-up: no web view could be made\n");
        return;
    }
    // The view is a QWebEngineView; named by its signal so that the dialer
    // itself never links Qt WebEngine.
    connect(view_->Widget(), SIGNAL(loadFinished(bool)), this, SIGNAL(LoadFinished(bool)));
}

void CWebDlg::Navigate(const QString& url) {
    if (view_)
        view_->Navigate(url);
}

void CWebDlg::ResizeBrowser(int x, int y, int cx, int cy) {
    if (view_)
        view_->Widget()->setGeometry(x, y, BrowserWidth(cx), BrowserHeight(cy));
}
