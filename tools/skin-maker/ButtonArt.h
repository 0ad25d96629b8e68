// How each skin button of the default skin looks, by its name in the skin
// description, in the three looks the pictures carry.
#pragma once

#include "tools/skin-maker/Icons.h"

#include <QRect>
#include <QString>

#include <optional>

class QPainter;

namespace skinmaker {

enum class Look { Normal, Hover, Pressed };

enum class ButtonKind {
    Key,         // a dial-pad key: digit and letters
    Call,        // green, filled
    HangUp,      // red, filled
    Primary,     // accent, filled
    Neutral,     // quiet, filled
    Round,       // an icon on a field or panel, a circle under the pointer
    Tool,        // an icon in the tool row
    Chrome,      // minimise, close, menu in the title row
    Tab,         // one segment of the page switch
    Placeholder, // keeps a button id free; never seen
};

struct ButtonStyle {
    ButtonKind kind;
    Icon icon = Icon::None;
    QString text;    // drawn in the picture (keys: the digit)
    QString subtext; // keys: the letters
};

// The style of a named button; none for a name the skin maker does not know.
std::optional<ButtonStyle> StyleFor(const QString& name);

void DrawButton(QPainter& p, const QRect& rect, const ButtonStyle& style, Look look);

} // namespace skinmaker
