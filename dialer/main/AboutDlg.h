// CAboutDlg: the About box: title ABOUT_TITLE, the lines ABOUT_LINE1 and
// ABOUT_LINE2 (plain text) and the application icon.
#pragma once

#include <QDialog>
#include <QIcon>

#include <functional>

class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    CAboutDlg(const std::function<QString(const QString&)>& label, QWidget* parent);
    void SetIconHandle(const QIcon& icon);

  private:
    class QLabel* icon_;
};
