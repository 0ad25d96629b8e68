// What a skin control tells the window that owns it: presses, drags and
// mouse moves, by the control's index in the owner's list of its kind. The
// skinned dialog base implements it; a control can be built and tested with
// any other owner. Called on the UI thread; a call may run a nested event
// loop, so a control must not touch itself after one unless it still exists.
#pragma once

#include <QPoint>
#include <QString>

class ISkinControlOwner {
  public:
    // A button came up inside itself.
    virtual void OnSkinButtonUp(int index, QPoint point) = 0;
    // A label came up (wherever the mouse is).
    virtual void OnSkinLabelUp(int index) = 0;
    // A progress bar came up inside itself.
    virtual void OnSkinProgressUp(int index) = 0;
    // A trackbar moved (TB_THUMBPOSITION while dragged, TB_ENDTRACK at the end).
    virtual void OnSkinTrackbarIndex(int index, int code, int pos) = 0;
    // The mouse moved over a control (its name) or the window (empty name).
    virtual void OnSkinHover(const QString& name, QPoint point) = 0;
    // The owner's own mouse-move handling, for moves the controls track.
    virtual void OnDialogMouseMove(QPoint point) = 0;

  protected:
    ~ISkinControlOwner() = default;
};
