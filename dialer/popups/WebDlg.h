// CWebDlg: one web pop-up as the main window sees it. The window itself, a
// top-level window of its own (its own task button, the main window's icon)
// with the web view, is shown by the web helper (CWebHost), so that Qt
// WebEngine never enters the dialer. This object keeps the window's place
// and title and stands for it in the main window's list; it deletes itself
// once the window is gone (closed from its frame, by close(), or with the
// helper). UI thread only.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>

class CWebHost;
class QIcon;

class CWebDlg final : public QObject {
    Q_OBJECT
  public:
    // The window `id` of `host` at `rect`, titled.
    CWebDlg(CWebHost& host, quint32 id, const QRect& rect, const QString& title);

    // Shows the window with the icon and navigates it to url; the web view
    // fills the window less its frame and title bar.
    void Show(const QIcon& icon, const QString& url);
    // Closes the window; this object goes once the helper confirms.
    void close();

    QRect geometry() const { return rect_; }
    QString windowTitle() const { return title_; }

  signals:
    // The page's load ended (ok: it loaded).
    void LoadFinished(bool ok);

  private:
    CWebHost& host_;
    quint32 id_;
    QRect rect_;
    QString title_;
};
