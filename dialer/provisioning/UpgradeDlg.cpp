/*
 * Shows the upgrade question and reports the answer through the dialog's result code. The buttons,
 * Escape and the frame's close box all end in done(), each with its own rule, while the "What's
 * new?" button only calls back and ends nothing.
 */
#include "dialer/provisioning/UpgradeDlg.h"

#include "dialer/provisioning/UpgradeOffer.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

CUpgradeDlg::CUpgradeDlg(bool allowNo, const QString& whatsNewAddress, const Labels& labels,
                         std::function<void()> whatsNew, QWidget* owner)
    : QDialog(owner), yes_(new QPushButton(this)), no_(new QPushButton(this)),
      whatsNew_(new QPushButton(this)), text_(new QLabel(this)) {
    setWindowTitle(labels(QStringLiteral("AUTO_UPGRADE__TITLE_TEXT")));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setText(labels(QStringLiteral("AUTO_UPGRADE_TEXT")));
    whatsNew_->setText(labels(QStringLiteral("AUTO_UPGRADE_WHATS_NEW")));
    yes_->setText(labels(QStringLiteral("AUTO_UPGRADE_BUTTON_YES")));
    no_->setText(labels(QStringLiteral("AUTO_UPGRADE_NO")));
    yes_->setDefault(true);
    // reject() reads this enabled state later, so it also decides whether Escape works.
    no_->setEnabled(allowNo);
    whatsNew_->setVisible(!whatsNewAddress.isEmpty());

    auto* layout = new QGridLayout(this);
    layout->addWidget(text_, 0, 0, 1, 3);
    layout->addWidget(whatsNew_, 1, 0);
    layout->addWidget(yes_, 1, 1);
    layout->addWidget(no_, 1, 2);

    connect(yes_, &QPushButton::clicked, this, [this] { done(UPGRADE_ACCEPTED); });
    connect(no_, &QPushButton::clicked, this, [this] { done(UPGRADE_RESULT_NO); });
    connect(whatsNew_, &QPushButton::clicked, this, [f = std::move(whatsNew)] {
        if (f)
            f();
    });
}

// Overridden because QDialog calls it for Escape and would otherwise end with its own Rejected
// code.
void CUpgradeDlg::reject() {
    if (no_->isEnabled())
        done(UPGRADE_RESULT_NO);
}

void CUpgradeDlg::closeEvent(QCloseEvent* event) {
    // The base handler would go through reject(), which reports No or, with No disabled, keeps the
    // dialog open; ending here directly gives the frame its own result.
    event->accept();
    done(UPGRADE_RESULT_CLOSED);
}
