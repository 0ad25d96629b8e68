// Where a web pop-up goes: the placement rule the login reply gives for a
// link id (CPopupPlacement), and the pure function that turns it, the
// screen and the main window's rectangle into the pop-up's rectangle.
// No widget: tests drive it with tables.
#pragma once

#include "dialer/provisioning/LoginReplyReaders.h"
#include "shell/SkinGeometry.h"

#include <QStringView>

enum PopupMode : int {
    POPUP_NONE = 0,
    POPUP_POS = 1,
    POPUP_CENTER = 2,
    POPUP_LEFT = 3,
    POPUP_RIGHT = 4,
    POPUP_TOP = 5,
    POPUP_BOTTOM = 6,
};

// Exact, case-sensitive: "POS" .. "BOTTOM" give 1 .. 6, anything else 0.
int ParseMode(QStringView text);

class CPopupPlacement {
  public:
    CPopupPlacement(const WinRect& rect, QStringView modeText)
        : mode_(ParseMode(modeText)), rect_(rect) {}
    virtual ~CPopupPlacement() = default;
    int Mode() const { return mode_; }
    const WinRect& Rect() const { return rect_; }

  private:
    int mode_;
    WinRect rect_;
};

struct PopupRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PopupRect&) const = default;
};

// The placement of url id: ids are compared in their low 16 bits (ids that
// differ only above share a placement). Null when there is none.
const PopupPlacementSpec* FindPlacement(const PlacementMap& placements, int urlId);

// The pop-up's rectangle by the placement (null: none). screenWidth and
// screenHeight are the display's resolution; the usable height is 25 less.
// Without a placement or with an unknown mode the pop-up covers 0, 0, W, H.
PopupRect PlacePopup(const PopupPlacementSpec* placement, int screenWidth, int screenHeight,
                     const WinRect& mainWindow);

// The pop-up's frame (title bar included) moved, and cut to size when it is
// larger, so that all of it lies in the screen's available area (the screen
// less its panels). The placement rules hold the frame on the screen's
// left and top only; a window manager hides what lies beyond the rest.
PopupRect KeepOnScreen(const PopupRect& frame, const PopupRect& available);

// The browser area inside a pop-up of that size (frame and title bar).
inline int BrowserWidth(int popupWidth) {
    return popupWidth - 6;
}
inline int BrowserHeight(int popupHeight) {
    return popupHeight - 25;
}
