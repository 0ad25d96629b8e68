// CNotifierMotion: the slide of the notifier window, with no widget. It
// slides in from the taskbar's edge 2 pixels per tick of timer 1, stays
// for the stay time (timer 2), slides out by timer 3 and hides. A notice
// shown again while sliding in only changes the text; while staying, the
// stay starts over; while sliding out, the window is put back fully shown
// at once and stays the whole stay time again.
//
// The window (INotifierSurface) moves and shows; the timer table runs the
// timers and calls OnTimer. UI thread only.
#pragma once

#include "dialer/ports/DialerPorts.h"
#include "shell/SkinGeometry.h"

#include <QString>

enum NotifierState : int {
    NOTIFIER_IDLE = 0,
    NOTIFIER_APPEARING = 1,
    NOTIFIER_WAITING = 2,
    NOTIFIER_DISAPPEARING = 3,
};

enum TaskbarPlacement : int {
    TASKBAR_ON_TOP = 1,
    TASKBAR_ON_LEFT = 2,
    TASKBAR_ON_RIGHT = 3,
    TASKBAR_ON_BOTTOM = 4,
};

inline constexpr unsigned NOTIFIER_TIMER_APPEAR = 1;
inline constexpr unsigned NOTIFIER_TIMER_STAY = 2;
inline constexpr unsigned NOTIFIER_TIMER_HIDE = 3;

// Which edge the taskbar is on, from the work area (the screen without the
// taskbar) and the screen; sizes are compared unsigned. No taskbar: bottom.
int TaskbarEdge(const WinRect& workArea, const WinRect& screen);

class INotifierSurface {
  public:
    virtual ~INotifierSurface() = default;
    virtual WinRect WorkArea() const = 0;
    virtual WinRect ScreenRect() const = 0;
    // Shows the window at its size without activating it.
    virtual void ShowWindow() = 0;
    // Moves it, keeping its size and z-order, without activating it.
    virtual void MoveWindow(int x, int y) = 0;
    // Hides it (moved to 0, 0 with no size).
    virtual void HideWindow() = 0;
    virtual void Redraw() = 0;
};

class CNotifierMotion {
  public:
    CNotifierMotion(INotifierSurface& surface, ITimerTable& timers)
        : surface_(surface), timers_(timers) {}

    // The skin's size in pixels.
    void SetSize(int width, int height) {
        width_ = width;
        height_ = height;
    }
    void Show(const QString& text, int showMs, int stayMs, int hideMs);
    void Hide();
    void OnTimer(unsigned id);

    int State() const { return state_; }
    const QString& Text() const { return text_; }
    int X() const { return x_; }
    int Y() const { return y_; }
    int AppearStepMs() const { return appearStepMs_; }
    int HideStepMs() const { return hideStepMs_; }

  private:
    void OnAppearTick();
    void OnHideTick();

    static constexpr int kStep = 2;
    INotifierSurface& surface_;
    ITimerTable& timers_;
    int width_ = 0;
    int height_ = 0;
    QString text_;
    int state_ = NOTIFIER_IDLE;
    int stayMs_ = 0;
    int appearStepMs_ = 0;
    int hideStepMs_ = 0;
    int placement_ = TASKBAR_ON_BOTTOM;
    WinRect work_;
    int startX_ = 0;
    int startY_ = 0;
    int x_ = 0;
    int y_ = 0;
};
