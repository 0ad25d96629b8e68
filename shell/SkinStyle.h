// The application's style under a skin: Fusion, which draws every native
// control from the palette (the skin's, SkinLook.h), with a check box's box
// framed in the skin's focus colour: Fusion outlines it in a darker shade
// of the window colour, which a dark skin swallows, so that an unticked box
// could not be seen until it took the focus. UI thread only.
#pragma once

#include <QProxyStyle>

class CSkinStyle final : public QProxyStyle {
    Q_OBJECT
  public:
    CSkinStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
