// CWebPopupWindow: the web pop-up window the helper shows, a top-level
// window of its own (title bar, system menu, minimise and close boxes)
// holding one web view of the web view module. Closing it (also with
// Escape) deletes it.
// UI thread only.
#pragma once

#include <QWidget>

class IWebView;
class IWebViewModule;

class CWebPopupWindow final : public QWidget {
    Q_OBJECT
  public:
    // Hidden until Present; without a view (the module could not make one)
    // the window stays empty.
    explicit CWebPopupWindow(IWebViewModule& module);

    // Places, titles and shows the window, the view at browserRect.
    void Present(const QRect& rect, const QRect& browserRect, const QString& title,
                 const QIcon& icon);
    void Navigate(const QString& url);

  signals:
    // The page's load ended (ok: it loaded).
    void LoadFinished(bool ok);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    IWebView* view_ = nullptr;
};
