// Small line and solid icons drawn with QPainter, in a 24 x 24 design grid
// scaled into the given square.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace skinmaker {

enum class Icon {
    None,
    Handset,
    HangUp,
    Minus,
    Cross,
    Menu,
    MicOff,
    SpeakerOff,
    Gear,
    Person,
    List,
    Info,
    Redial,
    Backspace,
    TestCall,
    Envelope,
};

void DrawIcon(QPainter& p, Icon icon, const QRectF& box, const QColor& color);

} // namespace skinmaker
