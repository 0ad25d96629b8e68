// CWebDlg: one web pop-up, a top-level window of its own (its own task
// button, the main window's icon) holding a web view of the web view module
// (dialer/web), which is loaded on the first pop-up. Closing it deletes it.
// UI thread only.
#pragma once

#include <QIcon>
#include <QWidget>

class IWebView;
class IWebViewModule;

class CWebDlg final : public QWidget {
    Q_OBJECT
  public:
    // module: null when it cannot be loaded; the pop-up then stays empty.
    CWebDlg(const QIcon& icon, IWebViewModule* module);

    // Nothing without a view.
    void Navigate(const QString& url);
    // The view at x, y with the pop-up's frame and title bar taken off the size.
    void ResizeBrowser(int x, int y, int cx, int cy);
    bool HasView() const { return view_ != nullptr; }

  signals:
    // The page's load ended (ok: it loaded).
    void LoadFinished(bool ok);

  private:
    IWebView* view_ = nullptr;
};
