#include "shell/DialEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPalette>

#include <memory>

namespace {
constexpr char16_t kBackspace = 8;

QColor FromColorRef(std::uint32_t c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
} // namespace

CDialEdit::CDialEdit(QWidget* parent) : QLineEdit(parent) {
    QPalette p = palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    p.setColor(QPalette::Text, Qt::black);
    setPalette(p);
}

void CDialEdit::SetDialFilter(bool on) {
    filter_ = on;
    // Dropped text would skip the filter.
    setAcceptDrops(!on);
}

void CDialEdit::SetTextColor(std::uint32_t colorRef) {
    QPalette p = palette();
    p.setColor(QPalette::Text, FromColorRef(colorRef));
    setPalette(p);
    repaint();
}

void CDialEdit::SetBackColor(std::uint32_t colorRef) {
    QPalette p = palette();
    p.setColor(QPalette::Base, FromColorRef(colorRef));
    setPalette(p);
    repaint();
}

bool CDialEdit::IsDialChar(char16_t ch) {
    return (ch >= u'0' && ch <= u'9') || ch == u'*' || ch == u'#' || ch == kBackspace;
}

CDialEdit::Decision CDialEdit::Decide(bool filterOn, bool callActive, char16_t ch) {
    if (!filterOn)
        return {true, false, false};
    if (!IsDialChar(ch))
        return {false, false, true};
    return {!callActive, true, false};
}

void CDialEdit::TypeChar(char16_t ch, QKeyEvent* event) {
    const bool callActive = owner_ && owner_->IsCallActive();
    const Decision d = Decide(filter_, callActive, ch);
    if (d.beep)
        QApplication::beep();
    if (d.insert) {
        if (event)
            QLineEdit::keyPressEvent(event);
        else if (ch == kBackspace)
            backspace();
        else
            insert(QString(QChar(ch)));
    }
    // Posted, never sent: the owner handles it after the insertion. Without
    // an owner there is nobody to tell.
    if (d.post && owner_)
        owner_->DialKeyTarget().PostMessage(WM_DIAL_KEY, 0, static_cast<std::intptr_t>(ch));
}

void CDialEdit::PasteFiltered(const QString& text) {
    for (QChar c : text)
        TypeChar(c.unicode(), nullptr);
}

void CDialEdit::keyPressEvent(QKeyEvent* event) {
    if (!filter_) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        PasteFiltered(QApplication::clipboard()->text());
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // The dialog's keys (OK, Cancel, focus), as before any character.
        event->ignore();
        return;
    case Qt::Key_Backspace:
        TypeChar(kBackspace, event);
        return;
    default:
        break;
    }
    const QString text = event->text();
    if (text.isEmpty()) {
        // No character: arrows, Home, End, Delete work as usual.
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (text.size() == 1) {
        TypeChar(text[0].unicode(), event);
        return;
    }
    PasteFiltered(text);
}

void CDialEdit::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    if (filter_) {
        for (QAction* action : menu->actions())
            if (action->objectName() == QLatin1String("edit-paste")) {
                disconnect(action, &QAction::triggered, nullptr, nullptr);
                connect(action, &QAction::triggered, this,
                        [this] { PasteFiltered(QApplication::clipboard()->text()); });
            }
    }
    menu->exec(event->globalPos());
}

void CDialEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (filter_ && event->button() == Qt::MiddleButton) {
        PasteFiltered(QApplication::clipboard()->text(QClipboard::Selection));
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}
