#include "shell/ImageTrackbar.h"

#include "shell/SkinAccessible.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {
// The thumb length a trackbar without a thumb picture uses.
constexpr int kDefaultThumbLength = 11;
} // namespace

CImageTrackbar::CImageTrackbar(QWidget* parent) : QAbstractSlider(parent) {
    setRange(0, 100);
    setPageStep(20);
    setSingleStep(1);
    setOrientation(Qt::Horizontal);
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    InstallSkinAccessibility();
}

void CImageTrackbar::SetPictures(SkinPicture channel, SkinPicture thumb, SkinPicture thumbPressed) {
    channel_ = std::move(channel);
    thumb_ = std::move(thumb);
    thumbPressed_ = std::move(thumbPressed);
    update();
}

void CImageTrackbar::SetPos(int pos) {
    setValue(std::clamp(pos, minimum(), maximum()));
    update();
}

int CImageTrackbar::ThumbLength() const {
    if (thumb_.IsNull())
        return kDefaultThumbLength;
    return std::max(1, IsVertical() ? thumb_.Size().height() : thumb_.Size().width());
}

QRect CImageTrackbar::NativeThumbRect() const {
    const long long length = ThumbLength();
    const long long extent = IsVertical() ? height() : width();
    const long long travel = std::max(0LL, extent - length);
    const long long span = std::max(1, maximum() - minimum());
    const long long start = travel * (value() - minimum()) / span;
    const int s = static_cast<int>(start), l = static_cast<int>(length);
    return IsVertical() ? QRect(0, s, width(), l) : QRect(s, 0, l, height());
}

QRect CImageTrackbar::ThumbRect() const {
    const QRect own = NativeThumbRect();
    const int w = thumb_.Size().width(), h = thumb_.Size().height();
    if (IsVertical()) {
        // Windows edges: bottom is top + height (exclusive).
        const int top = std::max(0, own.top() + (own.height()) / 2 - h / 2);
        return QRect(0, top, w, h);
    }
    const int left = own.left() + own.width() / 2 - w / 2;
    return QRect(left, 0, w, h);
}

int CImageTrackbar::PositionAt(QPoint point) const {
    const long long length = ThumbLength();
    const long long extent = IsVertical() ? height() : width();
    const long long travel = extent - length;
    if (travel <= 0)
        return minimum();
    const long long at = (IsVertical() ? point.y() : point.x()) - grabOffset_;
    const long long span = maximum() - minimum();
    const long long pos = minimum() + (at * span + travel / 2) / travel;
    return static_cast<int>(std::clamp<long long>(pos, minimum(), maximum()));
}

void CImageTrackbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    channel_.Draw(painter, QPoint(0, 0), size());
    const SkinPicture& thumb = pressed_ ? thumbPressed_ : thumb_;
    thumb.Draw(painter, ThumbRect().topLeft());
    DrawKeyboardFocus(painter, *this);
}

void CImageTrackbar::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    const QRect native = NativeThumbRect();
    if (native.contains(p)) {
        // Drag the thumb from where it was taken.
        tracking_ = true;
        grabOffset_ = IsVertical() ? p.y() - native.top() : p.x() - native.left();
    } else {
        // Page toward the point.
        const bool before = IsVertical() ? p.y() < native.top() : p.x() < native.left();
        setValue(value() + (before ? -pageStep() : pageStep()));
    }
    pressed_ = ThumbRect().contains(p);
    update();
}

void CImageTrackbar::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    tracking_ = false;
    pressed_ = false;
    update();
}

void CImageTrackbar::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (tracking_ && (event->buttons() & Qt::LeftButton))
        setValue(PositionAt(event->position().toPoint()));
    if (pressed_)
        update();
}
