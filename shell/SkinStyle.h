// The application's style under a skin: Fusion, which draws every native
// control from the palette (the skin's, SkinLook.h), with two changes so
// that native controls sit among the skin's own:
// - a check box's box is framed in the skin's focus colour: Fusion outlines
//   it in a darker shade of the window colour, which a dark skin swallows,
//   so that an unticked box could not be seen until it took the focus;
// - a push button is a flat face of the palette's button colour with round
//   ends, as the skins draw their buttons, where Fusion gives a lightened
//   gradient in a square frame; the keyboard focus rings it in the focus
//   colour.
// UI thread only.
#pragma once

#include <QProxyStyle>

class CSkinStyle final : public QProxyStyle {
    Q_OBJECT
  public:
    CSkinStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
