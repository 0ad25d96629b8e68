/*
 * Draws a skin label and moves its text along when it is too long to fit. SetText and SetTextFont
 * end in UpdateScrolling, which estimates how many characters fit, starts or stops the timer and
 * rewinds to the first character. Tick then only advances the offset, and paintEvent draws what
 * ShownText and ShownAlignment work out from the offset and the estimate. The estimate holds for
 * the width at the time of the call, so UpdateScrolling has to be called again after a change of
 * size.
 */
#include "shell/ScrollLabel.h"

#include "shell/SkinAccessible.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>

#include <climits>

namespace {
constexpr int kScrollIntervalMs = 150;
}

CScrollLabel::CScrollLabel(QWidget* parent) : CImageButton(parent), font_(QWidget::font()) {
    // Read, not used: a screen reader reads it with the window, and Tab goes
    // only through the controls that act (a caption between two fields
    // would cost a key press each).
    setFocusPolicy(Qt::NoFocus);
    timer_.setInterval(kScrollIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &CScrollLabel::Tick);
}

void CScrollLabel::SetText(const QString& text) {
    const bool changed = text != text_;
    text_ = text;
    setText(text);
    UpdateScrolling();
    // A screen reader speaks a status line that changes.
    if (changed && QAccessible::isActive()) {
        // Sent after text_ is set, because a reader answers the event by asking for the name,
        // which is taken from Text().
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void CScrollLabel::SetAlignment(const QString& alignment) {
    if (alignment == QLatin1String("CENTER"))
        alignment_ = Alignment::kCenter;
    else if (alignment == QLatin1String("RIGHT"))
        alignment_ = Alignment::kRight;
    else
        alignment_ = Alignment::kLeft;
    update();
}

void CScrollLabel::SetTextFont(const QFont& font) {
    font_ = font;
    UpdateScrolling();
}

void CScrollLabel::SetTextColor(const QColor& color) {
    color_ = color;
    update();
}

void CScrollLabel::SetBackgroundPicture(SkinPicture background) {
    background_ = std::move(background);
    update();
}

void CScrollLabel::UpdateScrolling() {
    if (scrolling_)
        timer_.stop();
    // Measured with the widget's default font, not the label's own.
    const int w = QFontMetrics(QWidget::font()).horizontalAdvance(QLatin1Char('W'));
    // With a width of 100 and a "W" 12 wide this gives 200 / 12 = 16, so 16 characters stand still
    // and 17 scroll. The long long product cannot overflow, and a "W" of no width counts as
    // endless room, cut to INT_MAX below.
    const long long count = w > 0 ? 2LL * width() / w : LLONG_MAX;
    visible_ = static_cast<int>(std::min<long long>(count, INT_MAX));
    scrolling_ = visible_ < text_.size();
    if (scrolling_)
        timer_.start();
    position_ = 0;
    update();
}

void CScrollLabel::Tick() {
    ++position_;
    // The offset may equal the length: "ABC" runs through 0, 1, 2, 3 and then 0 again. At 3 the
    // text itself is used up and the display starts with the separator.
    if (position_ > text_.size())
        position_ = 0;
    update();
}

QString CScrollLabel::ShownText() const {
    QString shown = text_.mid(position_);
    if (visible_ < text_.size()) {
        const QString more = QStringLiteral(" ** ") + text_;
        // Adds whole copies until the room is filled: "ABC" at offset 2 with room for 2 becomes "C
        // ** ABC", and painting clips the surplus. The loop ends because each copy adds at least
        // the separator.
        while (shown.size() < visible_)
            shown += more;
    }
    return shown;
}

CScrollLabel::Alignment CScrollLabel::ShownAlignment() const {
    return visible_ < text_.size() ? Alignment::kLeft : alignment_;
}

void CScrollLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    background_.Draw(painter, QPoint(0, 0), size());
    Qt::Alignment flags = Qt::AlignTop;
    switch (ShownAlignment()) {
    case Alignment::kLeft:
        flags |= Qt::AlignLeft;
        break;
    case Alignment::kCenter:
        flags |= Qt::AlignHCenter;
        break;
    case Alignment::kRight:
        flags |= Qt::AlignRight;
        break;
    }
    painter.setFont(font_);
    painter.setPen(color_);
    painter.setClipRect(rect());
    painter.drawText(rect(), static_cast<int>(flags), ShownText());
    painter.setClipping(false);
    DrawKeyboardFocus(painter, *this);
}
