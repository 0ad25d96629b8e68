/*
 * Turns a window's skin description into its pictures. ReadLayout collects the named rectangles,
 * and DrawWindow paints them from back to front over the window's body, with the buttons last and
 * in the one look asked for. DrawMask fills the same body outline in black on white, so picture
 * and mask agree on the window's shape. DrawThumb makes the slider's handle as a picture of its
 * own, repeating the colours of the panel and track it lies on.
 */
#include "tools/skin-maker/WindowArt.h"

#include "shell/SkinFields.h"
#include "shell/SkinIni.h"
#include "tools/skin-maker/Palette.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace skinmaker {

using namespace palette;

namespace {

// The right and bottom edges are exclusive here: left 10 and right 50 give a width of 40, and
// QRect::right() then answers 49.
QRect ToQRect(const WinRect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Only the number of keys is used, not their names: entries are looked up as 1, 2, 3 and so on up
// to that count. Keys must therefore be numbered from 1 without gaps; with 1, 2 and 4 the loop
// would ask for 1, 2 and 3 and miss the last.
void ForEachEntry(const CSkinIni& ini, const QString& section,
                  const std::function<void(QString entry)>& take) {
    QStringList keys;
    ini.GetKeys(section, keys);
    for (int key = 1; key <= keys.size(); ++key) {
        const QString entry = ini.GetValue(section, QString::number(key));
        if (!entry.isEmpty())
            take(entry);
    }
}

// Both DrawWindow and DrawMask take the outline from here; a change of shape must stay in this one
// place or the cut edge will no longer follow the painted one.
QPainterPath Body(const WindowSpec& spec) {
    QPainterPath body;
    body.addRoundedRect(QRectF(0, 0, spec.size.width(), spec.size.height()), spec.radius,
                        spec.radius);
    return body;
}

void DrawWell(QPainter& p, const QRect& r) {
    p.setPen(QPen(kWellEdge, 1));
    p.setBrush(kWell);
    // The half-pixel inset puts the one-pixel frame on pixel centres, which keeps it crisp and
    // inside the rectangle.
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
}

void DrawBrand(QPainter& p, const WindowSpec& spec) {
    const QString name = QStringLiteral("Halvix Brio");
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    const double textWidth = QFontMetricsF(f).horizontalAdvance(name);
    const double mark = 20, gap = 8;
    // Centres mark, gap and text as one group: in a window 300 wide with text 100 wide, the mark
    // starts at 150 - 64 = 86.
    double x = spec.size.width() / 2.0 - (mark + gap + textWidth) / 2;
    const QRectF dot(x, 16, mark, mark);
    p.setPen(Qt::NoPen);
    QLinearGradient g(dot.topLeft(), dot.bottomRight());
    g.setColorAt(0, kAccent);
    g.setColorAt(1, kAccentDeep);
    p.setBrush(g);
    p.drawEllipse(dot);
    DrawIcon(p, Icon::Handset, dot.adjusted(4, 4, -4, -4), Qt::white);
    p.setFont(f);
    p.setPen(kText);
    p.drawText(QRectF(x + mark + gap, 14, textWidth + 4, 24), Qt::AlignVCenter | Qt::AlignLeft,
               name);
}

void DrawAvatar(QPainter& p, const QRect& r) {
    const QRectF c(r);
    for (int ring = 2; ring >= 1; --ring) {
        QColor halo = kAccent;
        halo.setAlpha(ring == 2 ? 40 : 80);
        p.setPen(QPen(halo, 2));
        p.setBrush(Qt::NoBrush);
        // Ring 2 lies 5 pixels outside the rectangle and ring 1 exactly on it, while the disc
        // below is 5 pixels inside. The avatar thus paints a little beyond its rectangle, which
        // needs free space around it.
        p.drawEllipse(c.adjusted(-5.0 * ring + 5, -5.0 * ring + 5, 5.0 * ring - 5, 5.0 * ring - 5));
    }
    QLinearGradient g(c.topLeft(), c.bottomRight());
    g.setColorAt(0, QColor(0x2f, 0x3a, 0x50));
    g.setColorAt(1, QColor(0x1d, 0x24, 0x33));
    p.setPen(QPen(kAccent, 2));
    p.setBrush(g);
    p.drawEllipse(c.adjusted(5, 5, -5, -5));
    DrawIcon(p, Icon::Person, c.adjusted(17, 17, -17, -17), kText);
}

void DrawTrack(QPainter& p, const QRect& r) {
    const double y = r.center().y() + 0.5;
    p.setPen(QPen(QColor(0x2f, 0x39, 0x4d), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(r.left() + 7, y), QPointF(r.right() - 7, y));
}

} // namespace

// An unknown button name does not stop the reading: the layout still holds that button, and error
// keeps the last such name. Error is not cleared on success, so pass in an empty string to tell
// the cases apart.
WindowLayout ReadLayout(const QString& iniPath, QString& error) {
    const CSkinIni ini(iniPath);
    WindowLayout layout;
    ForEachEntry(ini, QStringLiteral("BUTTONINFO"), [&](QString e) {
        const QString name = TakeField(e);
        layout.buttons.append({name, ToQRect(ParseRect(e))});
        if (!StyleFor(name))
            error = QStringLiteral("%1: no style for button %2").arg(iniPath, name);
    });
    ForEachEntry(ini, QStringLiteral("PHONENUMBERINFO"), [&](QString e) {
        const QString name = TakeField(e);
        // The rectangle follows the name and five other fields. Each section has its own number of
        // fields to skip, and a wrong count would make ParseRect start at the wrong field.
        for (int i = 0; i < 5; ++i)
            TakeField(e);
        layout.fields.append({name, ToQRect(ParseRect(e))});
    });
    ForEachEntry(ini, QStringLiteral("CONTROLSINFO"), [&](QString e) {
        const QString name = TakeField(e);
        for (int i = 0; i < 6; ++i)
            TakeField(e);
        layout.controls.append({name, ToQRect(ParseRect(e))});
    });
    ForEachEntry(ini, QStringLiteral("TRACKBARINFO"), [&](QString e) {
        const QString name = TakeField(e);
        TakeField(e);
        TakeField(e);
        layout.trackbars.append({name, ToQRect(ParseRect(e))});
    });
    return layout;
}

QImage DrawWindow(const WindowSpec& spec, const WindowLayout& layout, Look look) {
    QImage image(spec.size, QImage::Format_RGB32);
    // Outside the body the mask cuts the window away; the body's edge colour
    // there keeps its anti-aliased rim free of a light fringe.
    image.fill(kBodyEdge);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QPainterPath body = Body(spec);
    QLinearGradient g(0, 0, 0, spec.size.height());
    g.setColorAt(0, kBodyTop);
    g.setColorAt(1, kBodyBottom);
    p.fillPath(body, g);
    p.setPen(QPen(kBodyEdge, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
    // A faint highlight along the top edge, as light falling on a device.
    QPainterPath inner;
    // Inset and radius shrink by the same 1.5, so the inner corners run parallel to the outer
    // ones.
    inner.addRoundedRect(QRectF(1.5, 1.5, spec.size.width() - 3, spec.size.height() - 3),
                         spec.radius - 1.5, spec.radius - 1.5);
    // The whole inner outline is stroked, but the gradient is fully transparent from y = 40 down,
    // so just the top part shows.
    QLinearGradient shine(0, 0, 0, 40);
    shine.setColorAt(0, QColor(255, 255, 255, 38));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(QPen(QBrush(shine), 1));
    p.drawPath(inner);

    if (spec.brand) {
        DrawBrand(p, spec);
    } else {
        p.setPen(QPen(QColor(0x2a, 0x33, 0x44), 1));
        p.drawLine(QPointF(20, 46.5), QPointF(spec.size.width() - 20, 46.5));
    }
    for (const QRect& panel : spec.panels) {
        p.setPen(QPen(kPanelEdge, 1));
        p.setBrush(kPanel);
        p.drawRoundedRect(QRectF(panel).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
    if (!spec.avatar.isNull())
        DrawAvatar(p, spec.avatar);

    // Fields: a frame around each, joined with icon buttons that sit on it.
    for (const NamedRect& field : layout.fields) {
        // Each button joined makes the well larger, and the next one is tested against the larger
        // well, so the buttons' order matters. A field from x = 100 to 180 gives a well from 94 to
        // 186; a button at 190, 24 wide, is within the 10-pixel reach and extends it to 220. A
        // second button at 216 is then joined too, though the first well would not have reached
        // it.
        QRect well = field.rect.adjusted(-6, -4, 6, 4);
        for (const NamedRect& b : layout.buttons) {
            const auto style = StyleFor(b.name);
            if (style && style->kind == ButtonKind::Round &&
                b.rect.intersects(well.adjusted(-10, 0, 10, 0)))
                well = well.united(b.rect.adjusted(-4, 0, 6, 0));
        }
        DrawWell(p, well);
    }
    if (spec.controlWells)
        for (const NamedRect& c : layout.controls)
            DrawWell(p, c.rect.adjusted(-2, -2, 2, 2));
    for (const NamedRect& t : layout.trackbars)
        DrawTrack(p, t.rect);

    // The page switch: one frame around all tabs.
    QRect tabs;
    for (const NamedRect& b : layout.buttons)
        if (StyleFor(b.name) && StyleFor(b.name)->kind == ButtonKind::Tab)
            tabs = tabs.united(b.rect);
    if (!tabs.isNull()) {
        p.setPen(QPen(kPanelEdge, 1));
        p.setBrush(kPanel);
        p.drawRoundedRect(QRectF(tabs).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
    }

    // Painted last so that buttons lie on top of wells, panels and the tab frame; names without a
    // style are passed over.
    for (const NamedRect& b : layout.buttons)
        if (const auto style = StyleFor(b.name))
            DrawButton(p, b.rect, *style, look);
    return image;
}

QImage DrawMask(const WindowSpec& spec) {
    QImage mask(spec.size, QImage::Format_RGB32);
    mask.fill(kOutside);
    QPainter p(&mask);
    // No anti-aliasing: a pixel is in or out.
    p.fillPath(Body(spec), Qt::black);
    p.end();
    // The image holds nothing but pure black and white, so going down to one bit per pixel loses
    // nothing.
    return mask.convertToFormat(QImage::Format_Mono);
}

QImage DrawThumb(int height, bool pressed) {
    const int width = 18;
    QImage thumb(width, height, QImage::Format_RGB32);
    thumb.fill(kPanel);
    QPainter p(&thumb);
    p.setRenderHint(QPainter::Antialiasing);
    // The track runs on under the thumb, so the thumb sits on it seamlessly.
    const double y = height / 2 + 0.5;
    // Same colour and width as in DrawTrack; change both together or the line will show a break at
    // the thumb.
    p.setPen(QPen(QColor(0x2f, 0x39, 0x4d), 4));
    p.drawLine(QPointF(0, y), QPointF(width, y));
    const QRectF knob(2, height / 2.0 - 7, 14, 14);
    p.setPen(QPen(pressed ? kAccent.lighter(120) : QColor(0xc8, 0xd0, 0xdc), 1));
    p.setBrush(pressed ? kAccent : kText);
    p.drawEllipse(knob);
    return thumb;
}

} // namespace skinmaker
