#include "shell/ImageButton.h"

#include "shell/SkinAccessible.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

CImageButton::CImageButton(QWidget* parent) : QAbstractButton(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    InstallSkinAccessibility();
}

void CImageButton::SetTooltipText(const QString& text, bool activate) {
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    tooltip_ = trimmed;
    setToolTip(activate ? tooltip_ : QString());
}

void CImageButton::SetPictures(SkinPicture normal, SkinPicture hover, SkinPicture pressed,
                               SkinPicture disabled) {
    normal_ = std::move(normal);
    hover_picture_ = std::move(hover);
    pressed_ = std::move(pressed);
    disabled_ = std::move(disabled);
    update();
}

void CImageButton::paintEvent(QPaintEvent*) {
    const SkinPicture* picture = &normal_;
    if (toggle_)
        picture = &normal_;
    else if (isDown() || isChecked())
        picture = &pressed_;
    else if (hover_)
        picture = &hover_picture_;
    else if (!isEnabled())
        picture = &disabled_;
    QPainter painter(this);
    picture->Draw(painter, QPoint(0, 0), size());
    DrawKeyboardFocus(painter, *this);
}

void CImageButton::TrackHover(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && !hover_)
        return;
    if (!QApplication::activeWindow())
        return;
    const bool inside = rect().contains(event->position().toPoint());
    if (inside && !hover_) {
        hover_ = true;
        update();
    } else if (!inside && hover_) {
        hover_ = false;
        update();
    }
    NotifyMouseMoved(event->position().toPoint());
}

void CImageButton::ClearHover() {
    if (hover_) {
        hover_ = false;
        update();
    }
}

void CImageButton::NotifyMouseMoved(QPoint) {}

void CImageButton::mouseMoveEvent(QMouseEvent* event) {
    QAbstractButton::mouseMoveEvent(event);
    // A control's moves are its own; they never reach the dialog beneath.
    event->accept();
    TrackHover(event);
}

void CImageButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    ClearHover();
}

void CImageButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    ClearHover();
}
