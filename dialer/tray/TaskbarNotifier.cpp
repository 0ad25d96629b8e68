/*
 * Draws the notice window and lends itself to CNotifierMotion as both its surface and its timer
 * table. A QTimer timeout goes to motion_.OnTimer, which calls back into MoveWindow, Set, Kill or
 * HideWindow; paintEvent then draws the skin with the text motion_ holds. Loading a skin also
 * gives motion_ its size, so SetupNotifier or SetSkin has to come before the first Show.
 */
#include "dialer/tray/TaskbarNotifier.h"

#include "shell/SkinGeometry.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace {

// WinRect's right and bottom lie one past the last pixel, whereas QRect::right() is the last pixel
// itself: a 1920 wide screen at 0 gives 1920, not 1919.
WinRect ToWinRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// A size of 90 gives 9 points, and style 5 (1 + 4) is bold and underlined.
QFont StyledFont(const QString& face, int tenthsOfPoint, int style) {
    QFont font(face);
    font.setPointSizeF(tenthsOfPoint / 10.0);
    font.setWeight((style & 1) ? QFont::Bold : QFont::Normal);
    font.setItalic((style & 2) != 0);
    font.setUnderline((style & 4) != 0);
    return font;
}

// Lines that fit the width, the last one cut with an ellipsis when the text
// needs more lines than the height holds.
QString FitText(const QString& text, const QFontMetrics& metrics, const QRect& box) {
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    // The measured rectangle may grow taller than the box, which is how text with too many lines
    // shows itself.
    if (metrics.boundingRect(box, flags, text).height() <= box.height())
        return text;
    QString fitted;
    // Adds one word at a time and measures it with the ellipsis attached, so the cut text still
    // fits once the ellipsis is there. If even the first word is too tall, only the ellipsis
    // remains.
    for (const QString& word : text.split(u' ')) {
        const QString longer = fitted.isEmpty() ? word : fitted + u' ' + word;
        if (metrics.boundingRect(box, flags, longer + QChar(0x2026)).height() > box.height())
            return fitted + QChar(0x2026);
        fitted = longer;
    }
    return fitted;
}

} // namespace

CTaskbarNotifier::CTaskbarNotifier(platform::IMessageTarget& parent, QString skinPath)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      parent_(parent), skinPath_(std::move(skinPath)), normalColor_(0xB5, 0x92, 0x85),
      hoverColor_(0x0A, 0x24, 0x6A) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    // Timer ids 1 to 3 sit at indexes 0 to 2; Set, Kill and IsSet use the same offset.
    for (std::size_t i = 0; i < timers_.size(); ++i) {
        // Slide ticks can be only a few milliseconds apart, so the timers ask for millisecond
        // accuracy.
        timers_[i].setTimerType(Qt::PreciseTimer);
        const unsigned id = static_cast<unsigned>(i) + 1;
        connect(&timers_[i], &QTimer::timeout, this, [this, id] { motion_.OnTimer(id); });
    }
}

void CTaskbarNotifier::SetupNotifier() {
    SetSkin(skinPath_, -1, -1, -1);
    SetTextFont(QStringLiteral("Arial"), 90, 0, 4);
    // In blue-green-red order 0xC80000 is blue 200, so hovering turns the black text blue.
    SetTextColor(0x000000, 0xC80000);
    Hide();
}

void CTaskbarNotifier::Show(const QString& text) {
    Show(text, 500, 6000, 500);
}

bool CTaskbarNotifier::SetSkin(const QString& path, int red, int green, int blue) {
    // The old skin goes before the new one is read, so after a failed load there is no background
    // to draw.
    skin_ = QImage();
    QImage image(path);
    if (image.isNull())
        return false;
    // RGB32 pixels are fully opaque, as is the value qRgb makes, so the mask below can match them
    // exactly.
    skin_ = image.convertToFormat(QImage::Format_RGB32);
    motion_.SetSize(skin_.width(), skin_.height());
    resize(skin_.size());
    if (red == -1 || green == -1 || blue == -1) {
        clearMask();
    } else {
        const QImage keyed = skin_.createMaskFromColor(qRgb(red, green, blue), Qt::MaskOutColor);
        setMask(QBitmap::fromImage(keyed));
    }
    update();
    return true;
}

void CTaskbarNotifier::SetTextFont(const QString& face, int tenthsOfPoint, int normalStyle,
                                   int hoverStyle) {
    normalFont_ = StyledFont(face, tenthsOfPoint, normalStyle);
    hoverFont_ = StyledFont(face, tenthsOfPoint, hoverStyle);
}

void CTaskbarNotifier::SetTextColor(std::uint32_t normal, std::uint32_t hover) {
    normalColor_ = ColorFromColorRef(normal);
    hoverColor_ = ColorFromColorRef(hover);
    update();
}

WinRect CTaskbarNotifier::WorkArea() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? ToWinRect(screen->availableGeometry()) : WinRect{};
}

WinRect CTaskbarNotifier::ScreenRect() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? ToWinRect(screen->geometry()) : WinRect{};
}

void CTaskbarNotifier::ShowWindow() {
    resize(skin_.size());
    show();
}

void CTaskbarNotifier::MoveWindow(int x, int y) {
    move(x, y);
}

void CTaskbarNotifier::HideWindow() {
    hide();
    move(0, 0);
}

// Starting a running timer restarts it with the new period, which is how a repeated notice gets
// its full stay again. Ids outside 1 to 3 are ignored.
void CTaskbarNotifier::Set(unsigned id, int periodMs) {
    if (id >= 1 && id <= timers_.size())
        timers_[id - 1].start(periodMs);
}

void CTaskbarNotifier::Kill(unsigned id) {
    if (id >= 1 && id <= timers_.size())
        timers_[id - 1].stop();
}

bool CTaskbarNotifier::IsSet(unsigned id) const {
    return id >= 1 && id <= timers_.size() && timers_[id - 1].isActive();
}

void CTaskbarNotifier::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, skin_);
    // Set before the text is fitted, because FitText measures with the painter's current font and
    // the hover font may differ.
    painter.setFont(hover_ ? hoverFont_ : normalFont_);
    painter.setPen(hover_ ? hoverColor_ : normalColor_);
    // Both corners are inclusive: the text box is 110 pixels wide and 115 high.
    const QRect box(QPoint(10, 15), QPoint(119, 129));
    // Plain text always: the notices are label texts, drawn as they are.
    painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap,
                     FitText(motion_.Text(), painter.fontMetrics(), box));
}

void CTaskbarNotifier::enterEvent(QEnterEvent*) {
    // Repaints only on a real change of the hover state.
    if (!hover_) {
        hover_ = true;
        update();
    }
}

void CTaskbarNotifier::leaveEvent(QEvent*) {
    if (hover_) {
        hover_ = false;
        update();
    }
}

void CTaskbarNotifier::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        parent_.PostMessage(WM_NOTIFIER_CLICK, 0, 0);
}
