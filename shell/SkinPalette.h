// The colours of the native widgets inside a skinned window (lists, combo
// boxes, plain buttons, list headers, check boxes, menus and the message
// boxes the window owns), made from the skin's own colours so that they sit
// in the skin's look, whichever provider drew it.
//
// The skin gives two kinds of colour: its background picture, and the
// field and text colours its entries give the controls laid over it
// ([PHONENUMBERINFO], [CONTROLSINFO]). Everything else (buttons, headers,
// selection, disabled text) is mixed from those, so no colour of our own
// enters a provider's window. Pure functions; any thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>

#include <optional>

struct SkinColours {
    QColor background; // the window behind the controls
    QColor field;      // inside lists, edits and combo boxes
    QColor text;       // text on both
};

// background: the mean colour of the skin's main picture (mid grey when it
// has none). field and text: the colours of the skin's first control entry;
// without one, the field is the background and the text whichever of black
// and white reads on it.
SkinColours SkinColoursOf(const QImage& mainPicture, std::optional<QColor> field,
                          std::optional<QColor> text);

// The contrast ratio of two colours as WCAG 2.1 defines it, from their
// relative luminances: 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// The keyboard focus frame's colour over the skin's background: its text
// colour when that stands out at least 3:1 (the non-text contrast a focus
// indicator needs), else black or white, whichever stands out more.
QColor FocusFrameColour(const SkinColours& colours);

// The palette for every colour group (active, inactive, disabled). Its
// BrightText is the focus frame's colour.
QPalette SkinPalette(const SkinColours& colours);
