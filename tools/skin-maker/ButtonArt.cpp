/*
 * Keeps the look of the skin's buttons by name and paints them in their normal, hover or pressed
 * state. StyleFor looks a name up in a table built on first use, and DrawButton takes such a style
 * and picks a painter by its kind: key, filled button, icon button or tab. The painters share the
 * font, gradient and rounded-box helpers. They change pen, brush and font freely, because
 * DrawButton saves the painter before them and restores it afterwards.
 */
#include "tools/skin-maker/ButtonArt.h"

#include "tools/skin-maker/Palette.h"

#include <QFont>
#include <QLinearGradient>
#include <QMap>
#include <QPainter>
#include <QPainterPath>

namespace skinmaker {

using namespace palette;

namespace {

QFont Font(int pixels, QFont::Weight weight = QFont::Normal) {
    QFont f(QStringLiteral("DejaVu Sans"));
    // The size is set in pixels, so the text keeps its proportion to the button whatever the
    // resolution of the target is.
    f.setPixelSize(pixels);
    f.setWeight(weight);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

const QMap<QString, ButtonStyle>& Styles() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // and iterators into the map stay valid.
    static const QMap<QString, ButtonStyle> styles = [] {
        QMap<QString, ButtonStyle> s;
        // Indexed by digit minus one: key 1 takes the empty string, key 2 takes "ABC" and key 9
        // takes "WXYZ".
        const char* letters[] = {"", "ABC", "DEF", "GHI", "JKL", "MNO", "PQRS", "TUV", "WXYZ"};
        for (int i = 1; i <= 9; ++i)
            s.insert(QStringLiteral("KEY_%1").arg(i),
                     {ButtonKind::Key, Icon::None, QString::number(i),
                      QString::fromLatin1(letters[i - 1])});
        s.insert("KEY_0", {ButtonKind::Key, Icon::None, "0", "+"});
        // U+2217 is the asterisk operator, which sits at mid-height, while the ordinary asterisk
        // is raised.
        s.insert("KEY_STAR", {ButtonKind::Key, Icon::None, QStringLiteral("\u2217"), ""});
        s.insert("KEY_HASH", {ButtonKind::Key, Icon::None, "#", ""});
        s.insert("CALL", {ButtonKind::Call, Icon::Handset, "", ""});
        s.insert("HANGUP", {ButtonKind::HangUp, Icon::HangUp, "", ""});
        s.insert("ANSWER", {ButtonKind::Call, Icon::Handset, "Answer", ""});
        s.insert("DECLINE", {ButtonKind::HangUp, Icon::HangUp, "Decline", ""});
        s.insert("MINIMIZE", {ButtonKind::Chrome, Icon::Minus, "", ""});
        s.insert("CLOSE", {ButtonKind::Chrome, Icon::Cross, "", ""});
        s.insert("MENU1", {ButtonKind::Chrome, Icon::Menu, "", ""});
        s.insert("MIC_MUTE", {ButtonKind::Round, Icon::MicOff, "", ""});
        s.insert("SPEAKER_MUTE", {ButtonKind::Round, Icon::SpeakerOff, "", ""});
        s.insert("CLEAR", {ButtonKind::Round, Icon::Backspace, "", ""});
        s.insert("REDIAL", {ButtonKind::Tool, Icon::Redial, "", ""});
        s.insert("CALL_LOG", {ButtonKind::Tool, Icon::List, "", ""});
        s.insert("CALL_TEST", {ButtonKind::Tool, Icon::TestCall, "", ""});
        s.insert("LOGIN", {ButtonKind::Tool, Icon::Person, "", ""});
        s.insert("SETTINGS", {ButtonKind::Tool, Icon::Gear, "", ""});
        s.insert("ABOUT", {ButtonKind::Tool, Icon::Info, "", ""});
        // The first three web links open provider pages; the rest are unused.
        s.insert("LINK1", {ButtonKind::Neutral, Icon::None, "Account", ""});
        s.insert("LINK2", {ButtonKind::Neutral, Icon::None, "Rates", ""});
        s.insert("LINK3", {ButtonKind::Neutral, Icon::None, "Top up", ""});
        // Placeholders are listed so that StyleFor still finds them. DrawButton then paints
        // nothing, which differs from an unknown name, for which there is no style at all.
        for (int i = 4; i <= 10; ++i)
            s.insert(QStringLiteral("LINK%1").arg(i),
                     {ButtonKind::Placeholder, Icon::None, "", ""});
        s.insert("MENU2", {ButtonKind::Placeholder, Icon::None, "", ""});
        s.insert("MENU3", {ButtonKind::Placeholder, Icon::None, "", ""});
        s.insert("LOGIN_OK", {ButtonKind::Primary, Icon::None, "Log in", ""});
        s.insert("LOGIN_CANCEL", {ButtonKind::Neutral, Icon::None, "Cancel", ""});
        s.insert("SETTINGS_OK", {ButtonKind::Primary, Icon::None, "Save", ""});
        s.insert("SETTINGS_CANCEL", {ButtonKind::Neutral, Icon::None, "Cancel", ""});
        s.insert("TAB_AUDIO", {ButtonKind::Tab, Icon::None, "Audio", ""});
        s.insert("TAB_CODEC", {ButtonKind::Tab, Icon::None, "Codec", ""});
        s.insert("TAB_NETWORK", {ButtonKind::Tab, Icon::None, "Network", ""});
        s.insert("TAB_RINGTONE", {ButtonKind::Tab, Icon::None, "Ringtone", ""});
        s.insert("CALLLOG_SAVE", {ButtonKind::Primary, Icon::None, "Save and close", ""});
        s.insert("CALLLOG_DELETE_ALL", {ButtonKind::Neutral, Icon::None, "Delete all", ""});
        s.insert("CALLLOG_DELETE_ONE", {ButtonKind::Neutral, Icon::None, "Delete", ""});
        return s;
    }();
    return styles;
}

void FillRounded(QPainter& p, const QRectF& r, double radius, const QBrush& fill,
                 const QColor& edge) {
    // An invalid colour, such as a default QColor(), means no outline. A one-pixel pen is centred
    // on the edge and reaches half a pixel outside r, so callers that want an outline pass an
    // inset rectangle.
    p.setPen(edge.isValid() ? QPen(edge, 1) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
}

QLinearGradient Vertical(const QRectF& r, const QColor& top, const QColor& bottom) {
    // The gradient runs in the painter's coordinates, not relative to the shape, so it has to be
    // made from the same rectangle that it fills.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

// The icon and text of a filled button, side by side and centred.
void DrawContent(QPainter& p, const QRectF& r, const ButtonStyle& s, const QColor& color,
                 int textPixels) {
    // An icon alone takes 72 percent of the height up to 34 pixels: a height of 40 gives 28.8,
    // while 60 would give 43.2 and is held at 34. Beside text it is fixed at 22.
    const double iconSize = s.text.isEmpty() ? std::min(r.height() * 0.72, 34.0) : 22;
    const QFont font = Font(textPixels, QFont::DemiBold);
    const double textWidth = s.text.isEmpty() ? 0 : QFontMetricsF(font).horizontalAdvance(s.text);
    const double gap = (s.icon != Icon::None && !s.text.isEmpty()) ? 8 : 0;
    const double iconWidth = s.icon == Icon::None ? 0 : iconSize;
    // Icon, gap and text are centred as one block. With an icon of 22, a gap of 8 and text 50 wide
    // the block is 80 wide, so it starts 40 left of the centre.
    double x = r.center().x() - (iconWidth + gap + textWidth) / 2;
    if (s.icon != Icon::None) {
        DrawIcon(p, s.icon, QRectF(x, r.center().y() - iconSize / 2, iconSize, iconSize), color);
        x += iconSize + gap;
    }
    if (!s.text.isEmpty()) {
        p.setFont(font);
        p.setPen(color);
        // The 2 extra pixels keep rounding of the measured width from cutting the last letter. The
        // text is left-aligned, so they do not shift it.
        p.drawText(QRectF(x, r.top(), textWidth + 2, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   s.text);
    }
}

void DrawKey(QPainter& p, const QRectF& r, const ButtonStyle& s, Look look) {
    // The inset leaves room for the outline, which would otherwise be cut by the clip that
    // DrawButton sets.
    const QRectF body = r.adjusted(1.5, 1.5, -1.5, -1.5);
    if (look == Look::Pressed)
        FillRounded(p, body, 14, Vertical(body, kAccent, kAccentDeep), kAccent.lighter(115));
    else if (look == Look::Hover)
        FillRounded(p, body, 14, Vertical(body, kKeyHoverTop, kKeyHoverBottom), kAccent);
    else
        FillRounded(p, body, 14, Vertical(body, kKeyTop, kKeyBottom), kKeyEdge);
    const QColor ink = look == Look::Pressed ? QColor(Qt::white) : kText;
    // Every digit sits at the same height, with or without letters below it.
    p.setPen(ink);
    p.setFont(Font(s.text == "#" ? 22 : 24, QFont::Normal));
    // In a body 50 high the digit is centred in a box from 3 to 34 and the letters start at 29.
    // The boxes overlap on purpose, since the digit does not fill its own; change both fractions
    // together.
    p.drawText(QRectF(body.left(), body.top() + 3, body.width(), body.height() * 0.62),
               Qt::AlignCenter, s.text);
    if (!s.subtext.isEmpty()) {
        p.setPen(look == Look::Pressed ? QColor(230, 255, 250) : kTextDim);
        QFont f = Font(9, QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        p.setFont(f);
        p.drawText(QRectF(body.left(), body.top() + body.height() * 0.58, body.width(),
                          body.height() * 0.34),
                   Qt::AlignHCenter | Qt::AlignTop, s.subtext);
    }
}

void DrawFilled(QPainter& p, const QRectF& r, const ButtonStyle& s, Look look) {
    const QRectF body = r.adjusted(1.5, 1.5, -1.5, -1.5);
    QColor base, hover, down;
    // The default branch serves Neutral, the only other kind that DrawButton sends here.
    switch (s.kind) {
    case ButtonKind::Call:
        base = kGreen, hover = kGreenHover, down = kGreenDown;
        break;
    case ButtonKind::HangUp:
        base = kRed, hover = kRedHover, down = kRedDown;
        break;
    case ButtonKind::Primary:
        base = kAccentDeep, hover = kAccent.darker(108), down = kAccentDeep.darker(125);
        break;
    default:
        base = kKeyTop, hover = kKeyHoverTop, down = kPanel;
        break;
    }
    const QColor fill = look == Look::Hover ? hover : look == Look::Pressed ? down : base;
    // The radius must not exceed half the height, so a body 20 high gets 10 and has fully round
    // ends.
    const double radius = std::min(14.0, body.height() / 2);
    // Neutral buttons show hover by an accent outline. The others take a lighter shade of their
    // fill, and lighter(100) changes nothing, so the outline of a pressed one blends into its
    // fill.
    const QColor edge = s.kind == ButtonKind::Neutral
                            ? (look == Look::Hover ? kAccent : kKeyEdge)
                            : fill.lighter(look == Look::Pressed ? 100 : 115);
    FillRounded(p, body, radius, Vertical(body, fill.lighter(108), fill.darker(106)), edge);
    // Only a neutral button that is not hovered uses the normal text colour; the coloured kinds
    // have white content in each state.
    const QColor ink = s.kind == ButtonKind::Neutral && look != Look::Hover ? kText : Qt::white;
    // Pressing moves the content down one pixel while the body stays in place, which makes the
    // button seem to sink.
    DrawContent(p, body.translated(0, look == Look::Pressed ? 1 : 0), s, ink, 14);
}

void DrawIconButton(QPainter& p, const QRectF& r, const ButtonStyle& s, Look look) {
    QColor ink = kTextDim;
    // In the normal state there is no background, just the dim icon, so the skin behind the button
    // shows through.
    if (look != Look::Normal) {
        QColor fill;
        // The Chrome button with the cross turns red under the pointer, unlike the other icon
        // buttons. The kind is tested too, so a cross on another kind would keep the usual
        // colours.
        if (s.kind == ButtonKind::Chrome && s.icon == Icon::Cross)
            fill = look == Look::Hover ? kRed : kRedDown;
        else
            fill = look == Look::Hover ? QColor(0x34, 0x3e, 0x54) : kAccentDeep;
        const QRectF bg = r.adjusted(1, 1, -1, -1);
        // Half the height makes a circle when the button is square; Tool buttons get a rounded
        // square instead.
        const double radius = s.kind == ButtonKind::Tool ? 10 : bg.height() / 2;
        FillRounded(p, bg, radius, fill, QColor());
        // White is used when pressed and over the red hover fill; the other hover fill takes the
        // normal text colour.
        ink = look == Look::Hover && fill != kRed ? kText : QColor(Qt::white);
    }
    // The icon is square and sized by the shorter side, so it fits a button of any shape. On a 50
    // x 40 button it is 24.8 for a Tool and 31.2 for the other kinds.
    const double size =
        std::min({r.width(), r.height()}) * (s.kind == ButtonKind::Tool ? 0.62 : 0.78);
    DrawIcon(p, s.icon, QRectF(r.center().x() - size / 2, r.center().y() - size / 2, size, size),
             ink);
}

void DrawTab(QPainter& p, const QRectF& r, const ButtonStyle& s, Look look) {
    // Insets the highlight so that it does not touch the edges of the tab. A tab in its normal
    // state gets no box, only dim text.
    const QRectF seg = r.adjusted(3, 3, -3, -3);
    QColor ink = kTextDim;
    if (look == Look::Hover) {
        FillRounded(p, seg, 8, QColor(0x2c, 0x34, 0x46), QColor());
        ink = kText;
    } else if (look == Look::Pressed) {
        FillRounded(p, seg, 8, kAccentDeep, QColor());
        ink = Qt::white;
    }
    p.setPen(ink);
    p.setFont(Font(13, QFont::DemiBold));
    p.drawText(seg, Qt::AlignCenter, s.text);
}

} // namespace

// The name must match exactly, including case, and an unknown one gives nullopt. The style is
// returned as a copy, so changing it does not affect the table.
std::optional<ButtonStyle> StyleFor(const QString& name) {
    const auto it = Styles().find(name);
    if (it == Styles().end())
        return std::nullopt;
    return *it;
}

void DrawButton(QPainter& p, const QRect& rect, const ButtonStyle& style, Look look) {
    // Pairs with the restore at the end, so hints, clip, pen, brush and font set here or in the
    // painters do not leak into the caller's later drawing. A new case must break rather than
    // return, or the restore is skipped.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Keeps outlines and overlong text from spilling onto neighbouring parts of the image. It
    // replaces a clip the caller had set, which comes back with the restore.
    p.setClipRect(rect);
    const QRectF r(rect);
    switch (style.kind) {
    case ButtonKind::Key:
        DrawKey(p, r, style, look);
        break;
    case ButtonKind::Call:
    case ButtonKind::HangUp:
    case ButtonKind::Primary:
    case ButtonKind::Neutral:
        DrawFilled(p, r, style, look);
        break;
    case ButtonKind::Round:
    case ButtonKind::Tool:
    case ButtonKind::Chrome:
        DrawIconButton(p, r, style, look);
        break;
    case ButtonKind::Tab:
        DrawTab(p, r, style, look);
        break;
    // Leaves the area as it is, so whatever was painted beneath stays visible.
    case ButtonKind::Placeholder:
        break;
    }
    p.restore();
}

} // namespace skinmaker
