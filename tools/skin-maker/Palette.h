// The colours of the default skin, shared by every window so that the five
// windows look alike. The skin descriptions name the same colours as
// decimal 0x00BBGGRR values (the text, field and panel colours).
#pragma once

#include <QColor>

namespace skinmaker::palette {

inline const QColor kBodyTop(0x25, 0x2c, 0x3c);
inline const QColor kBodyBottom(0x12, 0x16, 0x21);
inline const QColor kBodyEdge(0x3a, 0x44, 0x58);
inline const QColor kPanel(0x11, 0x17, 0x23);
inline const QColor kPanelEdge(0x2a, 0x33, 0x45);
inline const QColor kWell(0x0a, 0x0e, 0x16); // fields; 1445386 in the descriptions
inline const QColor kWellEdge(0x33, 0x3d, 0x52);
inline const QColor kText(0xee, 0xf2, 0xf8);    // 16315118
inline const QColor kTextDim(0x8c, 0x97, 0xab); // 11245452
inline const QColor kAccent(0x37, 0xc6, 0xb0);  // 11585079
inline const QColor kAccentDeep(0x1d, 0x8f, 0x80);
inline const QColor kKeyTop(0x2e, 0x36, 0x48);
inline const QColor kKeyBottom(0x25, 0x2c, 0x3b);
inline const QColor kKeyEdge(0x3b, 0x45, 0x5c);
inline const QColor kKeyHoverTop(0x38, 0x43, 0x5a);
inline const QColor kKeyHoverBottom(0x2e, 0x37, 0x4b);
inline const QColor kGreen(0x2f, 0xb8, 0x66);
inline const QColor kGreenHover(0x3c, 0xcf, 0x78);
inline const QColor kGreenDown(0x22, 0x8e, 0x4e);
inline const QColor kRed(0xe5, 0x48, 0x4d);
inline const QColor kRedHover(0xf2, 0x5f, 0x64);
inline const QColor kRedDown(0xb8, 0x34, 0x39);
// Nothing of the window may be pure white: the mask keys on it.
inline const QColor kOutside(0xff, 0xff, 0xff);

} // namespace skinmaker::palette
