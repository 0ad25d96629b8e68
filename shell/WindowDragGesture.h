// When a press on a skinned window's bare surface becomes a move of the
// window: only once the pointer has travelled the drag distance with the
// left button still held. A click or a touch-pad tap (press and release
// without that travel) never moves the window. No widget: the window feeds
// it its mouse events.
#pragma once

#include <QPoint>

class CWindowDragGesture {
  public:
    explicit CWindowDragGesture(int dragDistance) : distance_(dragDistance) {}

    // The left button went down on the surface at global point `at`.
    void Press(QPoint at) {
        pressed_ = true;
        from_ = at;
    }
    // The pointer is at `at`; leftHeld: the left button is down. True once,
    // when the window is to start moving.
    bool Move(QPoint at, bool leftHeld) {
        if (!pressed_ || !leftHeld) {
            pressed_ = false;
            return false;
        }
        if ((at - from_).manhattanLength() < distance_)
            return false;
        pressed_ = false;
        return true;
    }
    void Release() { pressed_ = false; }

  private:
    int distance_;
    bool pressed_ = false;
    QPoint from_;
};
