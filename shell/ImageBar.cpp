#include "shell/ImageBar.h"

#include "shell/SkinAccessible.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

CImageBar::CImageBar(QWidget* parent) : CImageButton(parent) {}

int CImageBar::ValueAt(QPoint point, QSize size, bool vertical) {
    const long long extent = vertical ? size.height() : size.width();
    if (extent <= 0)
        return 0;
    const long long at = vertical ? point.y() : point.x();
    return static_cast<int>(std::clamp<long long>(at * 100 / extent, -100000, 100000));
}

void CImageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    NormalPicture().Draw(painter, QPoint(0, 0), size());
    const long long shown = std::clamp(value_, 0, 100);
    const QSize part = vertical_ ? QSize(width(), static_cast<int>(height() * shown / 100))
                                 : QSize(static_cast<int>(width() * shown / 100), height());
    PressedPicture().Draw(painter, QPoint(0, 0), part);
    DrawKeyboardFocus(painter, *this);
}

void CImageBar::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    value_ = ValueAt(event->position().toPoint(), size(), vertical_);
    dragging_ = true;
    update();
}

void CImageBar::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
}

void CImageBar::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    TrackHover(event);
    if (IsHovered() && dragging_) {
        value_ = ValueAt(event->position().toPoint(), size(), vertical_);
        update();
    }
}
