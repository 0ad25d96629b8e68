/*
 * Repaints push buttons and outlines check boxes, leaving other primitives to Fusion.
 * drawPrimitive makes the choice: a push button's panel goes to DrawButtonFace and its separate
 * focus rectangle is dropped, while a check box is drawn by the base style first and framed
 * afterwards. The colours come from the option's palette, where BrightText must hold the focus
 * colour.
 */
#include "shell/SkinStyle.h"

#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace {

bool IsPushButton(const QWidget* widget) {
    // A null widget gives false, so a primitive drawn without one gets Fusion's look.
    return qobject_cast<const QPushButton*>(widget) != nullptr;
}

bool ShowsKeyboardFocus(const QStyleOption& option) {
    // The second flag keeps the ring away when focus came from a mouse click alone.
    return (option.state & QStyle::State_HasFocus) != 0 &&
           (option.state & QStyle::State_KeyboardFocusChange) != 0;
}

// A face with round ends: the corner radius is half the shorter side.
void DrawButtonFace(const QStyleOption& option, QPainter& painter) {
    const QPalette& palette = option.palette;
    // State_On makes a checked toggle button keep the pressed colour. Pressed wins over hover, and
    // a disabled button does not react to the pointer.
    const bool down = (option.state & (QStyle::State_Sunken | QStyle::State_On)) != 0;
    const bool hover = (option.state & QStyle::State_MouseOver) != 0 &&
                       (option.state & QStyle::State_Enabled) != 0;
    QColor face = palette.color(QPalette::Button);
    if (down)
        face = palette.color(QPalette::Highlight);
    else if (hover)
        face = palette.color(QPalette::Midlight);
    const bool focus = ShowsKeyboardFocus(option);
    const qreal edge = focus ? 2.0 : 1.0;
    // The pen is centred on the outline, so half its width is taken off each side to keep the
    // stroke inside. A focused 80 by 24 button gets a 78 by 22 outline with radius 11.
    const QRectF r = QRectF(option.rect).adjusted(edge / 2, edge / 2, -edge / 2, -edge / 2);
    const qreal radius = std::min(r.width(), r.height()) / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(face);
    painter.setPen(QPen(palette.color(focus ? QPalette::BrightText : QPalette::Midlight), edge));
    painter.drawRoundedRect(r, radius, radius);
    painter.restore();
}

} // namespace

// QProxyStyle takes ownership of the Fusion style.
CSkinStyle::CSkinStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void CSkinStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    if (option != nullptr && painter != nullptr && IsPushButton(widget)) {
        if (element == PE_PanelButtonCommand) {
            DrawButtonFace(*option, *painter);
            return;
        }
        if (element == PE_FrameFocusRect)
            return; // the face's ring shows it
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox || option == nullptr || painter == nullptr)
        return;
    // The skin palette's focus colour stands out from the skin 3:1.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(option->palette.color(QPalette::BrightText), 1));
    // A one-pixel pen covers one pixel more than the rectangle's width and height, hence the -1.
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
}
