// What keyboard and screen-reader users get from the picture-drawn skin
// controls. Qt describes any QAbstractButton as a push button named by its
// text or accessible name, which fits the skin's buttons and bars; two
// kinds need their own description:
//   - a skin label (CScrollLabel) is static text named by the text it shows
//     (its accessible name, when set, wins), so that a status line reads as
//     text, not as a button;
//   - a trackbar (CImageTrackbar) is a slider with its value and range.
// InstallSkinAccessibility registers these with Qt's accessibility; the
// controls call it when they are made, and only the first call has an
// effect. DrawKeyboardFocus marks the control that has the keyboard focus,
// as the pictures have no focused state of their own. UI thread only.
#pragma once

class QPainter;
class QWidget;

void InstallSkinAccessibility();

// Draws the style's focus frame around the widget when it has the focus.
void DrawKeyboardFocus(QPainter& painter, const QWidget& widget);
