// What keyboard and screen-reader users get from the picture-drawn skin
// controls and the skinned windows:
//   - a skin button or bar (CImageButton) is a push button named by its
//     accessible name, a check box when it toggles, a page tab when its
//     window marks it as one (MarkAsPageTab), the open page's selected;
//   - a skin label (CScrollLabel) is static text named by the text it shows
//     (its accessible name, when set, wins), so that a status line reads as
//     text, not as a button;
//   - a trackbar (CImageTrackbar) is a slider with its value and range;
//   - a combo box is named by its caption (its accessible name), its value
//     the entry it shows;
//   - a skinned window (CSkinDialog) leaves out the controls of no size and
//     lists the others in reading order, as Tab goes.
// InstallSkinAccessibility registers these with Qt's accessibility; the
// controls call it when they are made, and only the first call has an
// effect. DrawKeyboardFocus marks the control that has the keyboard focus,
// as the pictures have no focused state of their own. UI thread only.
#pragma once

class QPainter;
class QWidget;

void InstallSkinAccessibility();

// The button switches the pages of its window.
void MarkAsPageTab(QWidget& button);

// Draws the focus frame around the widget when it has the focus and the
// keyboard has moved the focus in its window, in the
// focus colour of the widget's palette (the skin's, SkinPalette.h).
void DrawKeyboardFocus(QPainter& painter, const QWidget& widget);
