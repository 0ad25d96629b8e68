/*
 * Builds the About box once in its constructor from texts fetched through the label function. The
 * icon label starts empty and stays so until SetIconHandle gives it a picture.
 */
#include "dialer/main/AboutDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>

CAboutDlg::CAboutDlg(const std::function<QString(const QString&)>& label, QWidget* parent)
    : QDialog(parent), icon_(new QLabel(this)) {
    setWindowTitle(label(QStringLiteral("ABOUT_TITLE")));
    auto* layout = new QGridLayout(this);
    // The icon spans rows 0 and 1, beside the two text lines.
    layout->addWidget(icon_, 0, 0, 2, 1, Qt::AlignTop);
    int row = 0;
    for (const char* key : {"ABOUT_LINE1", "ABOUT_LINE2"}) {
        auto* line = new QLabel(label(QString::fromLatin1(key)), this);
        line->setTextFormat(Qt::PlainText);
        layout->addWidget(line, row++, 1);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // After two lines row is 2, so the button goes below them across both columns.
    layout->addWidget(buttons, row, 0, 1, 2);
}

void CAboutDlg::SetIconHandle(const QIcon& icon) {
    icon_->setPixmap(icon.pixmap(32, 32));
}
