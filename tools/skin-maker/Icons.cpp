/*
 * Draws each icon as plain strokes and fills whose coordinates lie on a 24 by 24 grid. DrawIcon is
 * the way in: it saves the painter, maps the grid onto the caller's box, picks the shape by the
 * icon's value and restores the painter at the end. The helpers know nothing of the box or of
 * pixels, so they work only inside that mapping. They pass nothing to each other but the painter,
 * and each sets the pen, and the brush where it matters, because a former shape may have left
 * others.
 */
#include "tools/skin-maker/Icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace skinmaker {

namespace {

// In grid units, not pixels: the painter's scale applies to pen widths too, so in a 48-pixel box a
// stroke is 4 pixels wide.
constexpr double kStroke = 2.0;

// The round cap does more than soften line ends: DrawList and DrawInfo draw single points with
// this pen, and the cap turns each into a round dot as wide as the pen.
QPen Line(const QColor& c, double width = kStroke) {
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The receiver lying flat, cups down: the hang-up sign; turned, the call sign.
QPainterPath Receiver() {
    // The outline runs along the back from left to right, round the right cup, back along the
    // inner curve and round the left cup. It is symmetric about x = 12 (2.5 and 21.5, 7.8 and
    // 16.2), so move points in pairs.
    QPainterPath p;
    p.moveTo(2.5, 15.5);
    p.cubicTo(2.0, 11.0, 7.0, 8.0, 12.0, 8.0);
    p.cubicTo(17.0, 8.0, 22.0, 11.0, 21.5, 15.5);
    p.lineTo(21.0, 16.5);
    p.lineTo(16.8, 15.6);
    p.lineTo(16.2, 12.8);
    p.cubicTo(13.5, 11.9, 10.5, 11.9, 7.8, 12.8);
    p.lineTo(7.2, 15.6);
    p.lineTo(3.0, 16.5);
    p.closeSubpath();
    return p;
}

void DrawSlash(QPainter& p, const QColor& c) {
    p.setPen(Line(c));
    p.drawLine(QPointF(4, 4), QPointF(20, 20));
}

// Qt measures arc angles counter-clockwise from three o'clock, so 180 plus a sweep of 180 goes
// from the left through the bottom to the right. The arc's lowest point is y = 17, where the stem
// begins. Without arcMoveTo the path would start with a line from the origin.
void DrawMic(QPainter& p, const QColor& c) {
    p.setPen(Line(c));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
    QPainterPath arc;
    arc.arcMoveTo(QRectF(6, 5, 12, 12), 180);
    arc.arcTo(QRectF(6, 5, 12, 12), 180, 180);
    p.drawPath(arc);
    p.drawLine(QPointF(12, 17), QPointF(12, 20.5));
    p.drawLine(QPointF(9, 20.5), QPointF(15, 20.5));
}

void DrawSpeaker(QPainter& p, const QColor& c) {
    p.setPen(Line(c));
    p.setBrush(Qt::NoBrush);
    QPolygonF cone;
    cone << QPointF(4, 9.5) << QPointF(8, 9.5) << QPointF(13, 5) << QPointF(13, 19)
         << QPointF(8, 14.5) << QPointF(4, 14.5);
    p.drawPolygon(cone);
    QPainterPath wave;
    // From -50 to 50 degrees the arc bulges to the right, away from the cone.
    wave.arcMoveTo(QRectF(11, 8, 8, 8), -50);
    wave.arcTo(QRectF(11, 8, 8, 8), -50, 100);
    p.drawPath(wave);
}

void DrawGear(QPainter& p, const QColor& c) {
    QPainterPath body;
    body.addEllipse(QPointF(12, 12), 6.5, 6.5);
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        // The tooth reaches down to y = 6.8 while the disc begins at 5.5, so the two overlap and
        // united leaves no seam at any of the eight turns.
        tooth.addRoundedRect(QRectF(10.3, 1.8, 3.4, 5), 1, 1);
        QTransform t;
        // The transform last added acts first on a point: the centre goes to the origin, the tooth
        // turns there, and then it moves back.
        t.translate(12, 12);
        t.rotate(i * 45);
        t.translate(-12, -12);
        body = body.united(t.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(QPointF(12, 12), 2.8, 2.8);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The hole is cut out of the path rather than painted over, so the background shows through
    // it.
    p.drawPath(body.subtracted(hole));
}

void DrawPerson(QPainter& p, const QColor& c) {
    p.setPen(Line(c));
    // Needed because drawPath would otherwise fill the open shoulder curve as if it were closed.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 8), 4, 4);
    QPainterPath shoulders;
    shoulders.moveTo(4.5, 20.5);
    shoulders.cubicTo(4.5, 15.5, 8, 13.5, 12, 13.5);
    shoulders.cubicTo(16, 13.5, 19.5, 15.5, 19.5, 20.5);
    p.drawPath(shoulders);
}

void DrawList(QPainter& p, const QColor& c) {
    p.setPen(Line(c));
    for (int i = 0; i < 3; ++i) {
        const double y = 6.5 + i * 5.5;
        p.drawPoint(QPointF(5, y));
        p.drawLine(QPointF(9, y), QPointF(20, y));
    }
}

void DrawInfo(QPainter& p, const QColor& c) {
    p.setPen(Line(c));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
    p.setPen(Line(c, 2.6));
    p.drawPoint(QPointF(12, 7.6));
}

void DrawRedial(QPainter& p, const QColor& c) {
    // A clock face with an arrow running back round it: the recent numbers.
    p.setPen(Line(c));
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    arc.arcMoveTo(QRectF(3.5, 3.5, 17, 17), 160);
    // The negative sweep runs clockwise from 160 to -130 degrees, leaving a gap of 70 degrees at
    // the left. The arrow head sits at the start of the arc, so the arrow seems to run
    // counter-clockwise.
    arc.arcTo(QRectF(3.5, 3.5, 17, 17), 160, -290);
    p.drawPath(arc);
    const QPointF tip = arc.pointAtPercent(0);
    p.drawLine(tip, tip + QPointF(0.2, -3.6));
    p.drawLine(tip, tip + QPointF(3.4, 0.6));
    p.drawLine(QPointF(12, 8), QPointF(12, 12));
    p.drawLine(QPointF(12, 12), QPointF(15, 14));
}

void DrawBackspace(QPainter& p, const QColor& c) {
    p.setPen(Line(c));
    p.setBrush(Qt::NoBrush);
    QPolygonF shape;
    shape << QPointF(8, 5.5) << QPointF(20.5, 5.5) << QPointF(20.5, 18.5) << QPointF(8, 18.5)
          << QPointF(2.5, 12);
    p.drawPolygon(shape);
    p.drawLine(QPointF(11.5, 9), QPointF(17, 15));
    p.drawLine(QPointF(17, 9), QPointF(11.5, 15));
}

void DrawTestCall(QPainter& p, const QColor& c) {
    p.setPen(Line(c));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 9, 9);
    QPolygonF tick;
    tick << QPointF(7.8, 12.3) << QPointF(10.8, 15.2) << QPointF(16.4, 9);
    p.drawPolyline(tick);
}

void DrawEnvelope(QPainter& p, const QColor& c) {
    p.setPen(Line(c));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 6, 18, 12.5), 2, 2);
    QPolygonF flap;
    flap << QPointF(3.5, 7) << QPointF(12, 13) << QPointF(20.5, 7);
    p.drawPolyline(flap);
}

} // namespace

void DrawIcon(QPainter& p, Icon icon, const QRectF& box, const QColor& color) {
    // Returns before the painter is touched, so a button without an icon costs nothing.
    if (icon == Icon::None)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Translate must come before scale, or the box's offset would be scaled as well. With a
    // 48-pixel box at (100, 50), grid point (12, 12) lands on (124, 74). The two axes scale
    // separately, so a box that is not square stretches the icon.
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    switch (icon) {
    case Icon::None:
        break;
    case Icon::Handset: {
        QTransform t;
        t.translate(12, 12);
        // With y pointing down, a negative angle turns counter-clockwise, so the cups that faced
        // down now face the upper right. The small shift afterwards is along the grid's axes, not
        // the turned ones.
        t.rotate(-135);
        t.translate(-12, -12);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(t.map(Receiver()).translated(0.5, -0.5));
        break;
    }
    case Icon::HangUp:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(Receiver().translated(0, 0.5));
        break;
    case Icon::Minus:
        p.setPen(Line(color));
        p.drawLine(QPointF(7, 12), QPointF(17, 12));
        break;
    case Icon::Cross:
        p.setPen(Line(color));
        p.drawLine(QPointF(7.5, 7.5), QPointF(16.5, 16.5));
        p.drawLine(QPointF(16.5, 7.5), QPointF(7.5, 16.5));
        break;
    case Icon::Menu:
        p.setPen(Line(color));
        for (double y : {7.0, 12.0, 17.0})
            p.drawLine(QPointF(5.5, y), QPointF(18.5, y));
        break;
    case Icon::MicOff:
        DrawMic(p, color);
        DrawSlash(p, color);
        break;
    case Icon::SpeakerOff:
        DrawSpeaker(p, color);
        DrawSlash(p, color);
        break;
    case Icon::Gear:
        DrawGear(p, color);
        break;
    case Icon::Person:
        DrawPerson(p, color);
        break;
    case Icon::List:
        DrawList(p, color);
        break;
    case Icon::Info:
        DrawInfo(p, color);
        break;
    case Icon::Redial:
        DrawRedial(p, color);
        break;
    case Icon::Backspace:
        DrawBackspace(p, color);
        break;
    case Icon::TestCall:
        DrawTestCall(p, color);
        break;
    case Icon::Envelope:
        DrawEnvelope(p, color);
        break;
    }
    p.restore();
}

} // namespace skinmaker
