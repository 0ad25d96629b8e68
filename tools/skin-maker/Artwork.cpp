/*
 * Paints the application icon, with an optional voice-mail badge, and the notifier's card, which
 * carries a small copy of that icon. Icon measures are fractions of the requested size, so the
 * drawing scales with it.
 */
#include "tools/skin-maker/Artwork.h"

#include "tools/skin-maker/Icons.h"
#include "tools/skin-maker/Palette.h"

#include <QLinearGradient>
#include <QPainter>

namespace skinmaker {

using namespace palette;

QImage AppIcon(int size, bool voiceMail) {
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    const QRectF tile(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
    QLinearGradient g(tile.topLeft(), tile.bottomRight());
    g.setColorAt(0, kAccent.lighter(110));
    g.setColorAt(1, kAccentDeep.darker(110));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(tile, s * 0.22, s * 0.22);
    DrawIcon(p, Icon::Handset, tile.adjusted(s * 0.18, s * 0.18, -s * 0.18, -s * 0.18), Qt::white);
    if (voiceMail) {
        // The badge ends at 0.98 of the side; half of its 0.04 outline lies outside that, so it
        // just reaches the edge uncut.
        const QRectF badge(s * 0.50, s * 0.50, s * 0.48, s * 0.48);
        p.setPen(QPen(Qt::white, s * 0.04));
        p.setBrush(kRed);
        p.drawEllipse(badge);
        DrawIcon(p, Icon::Envelope, badge.adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08),
                 Qt::white);
    }
    return icon;
}

QImage NotifierBackground() {
    QImage card(148, 120, QImage::Format_RGB32);
    QPainter p(&card);
    QLinearGradient g(0, 0, 0, 120);
    g.setColorAt(0, QColor(0xfb, 0xfc, 0xfe));
    g.setColorAt(1, QColor(0xea, 0xee, 0xf5));
    p.fillRect(card.rect(), g);
    p.fillRect(QRect(0, 0, 148, 5), kAccent);
    p.setPen(QColor(0xc3, 0xcb, 0xd8));
    // A one-pixel outline covers one pixel more than the rectangle's size, hence 147 x 119. It is
    // drawn before antialiasing is switched on, which keeps it sharp.
    p.drawRect(QRect(0, 0, 147, 119));
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QPointF(120, 92), AppIcon(22, false));
    return card;
}

} // namespace skinmaker
