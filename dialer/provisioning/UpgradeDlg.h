// CUpgradeDlg: the upgrade prompt. Yes ends it with 1, No with 2 (enabled
// only for an optional upgrade), the frame's close box with 100. Escape
// counts as No when No is enabled and does nothing otherwise, so that a
// required upgrade cannot be escaped. "What's new?" (shown only with an
// address) calls whatsNew and leaves the prompt open.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

class CUpgradeDlg final : public QDialog {
    Q_OBJECT
  public:
    using Labels = std::function<QString(const QString& key)>;
    CUpgradeDlg(bool allowNo, const QString& whatsNewAddress, const Labels& labels,
                std::function<void()> whatsNew, QWidget* owner);

    QPushButton* YesButton() const { return yes_; }
    QPushButton* NoButton() const { return no_; }
    QPushButton* WhatsNewButton() const { return whatsNew_; }
    QLabel* Text() const { return text_; }

  public slots:
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QPushButton* yes_;
    QPushButton* no_;
    QPushButton* whatsNew_;
    QLabel* text_;
};
