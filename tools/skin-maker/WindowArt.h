// The pictures of one skinned window, drawn from its skin description: the
// controls' rectangles come from the description, so the pictures and the
// description cannot drift apart. The window's own decoration (size, corner
// radius, panels) is given by a WindowSpec.
#pragma once

#include "tools/skin-maker/ButtonArt.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

namespace skinmaker {

struct WindowSpec {
    QString ini;    // description file, e.g. "skin.ini"
    QString prefix; // picture names: <prefix>.bmp, <prefix>_over.bmp, ...
    QSize size;
    int radius = 22;
    bool brand = false;        // the program's mark in the title row
    QList<QRect> panels;       // dark panels behind groups of controls
    QRect avatar;              // a caller picture (incoming call)
    bool controlWells = false; // a field frame behind every [CONTROLSINFO] control
};

struct NamedRect {
    QString name;
    QRect rect;
};

// What the pictures need from a description.
struct WindowLayout {
    QList<NamedRect> buttons;
    QList<NamedRect> fields;   // [PHONENUMBERINFO]
    QList<NamedRect> controls; // [CONTROLSINFO]
    QList<NamedRect> trackbars;
};

// Reads the layout; an error text for a button the skin maker has no style for.
WindowLayout ReadLayout(const QString& iniPath, QString& error);

// The full-window picture in one look (Normal is the Screen picture).
QImage DrawWindow(const WindowSpec& spec, const WindowLayout& layout, Look look);

// Pure white outside the window's rounded body, black inside.
QImage DrawMask(const WindowSpec& spec);

// The trackbar thumb for the given track height, at rest or pressed; drawn
// on the panel colour, which the tracks of the default skin lie on.
QImage DrawThumb(int height, bool pressed);

} // namespace skinmaker
