/*
 * Runs the notifier's slide as a state machine driven by timer ticks. Show records the text and
 * times, works out the edge and a start position just outside the work area, and starts the appear
 * timer; OnTimer then moves the window and hands over from one timer to the next. Both tick
 * methods measure against the same start position, so the slide out retraces the slide in. SetSize
 * must come before Show, since distances and step times derive from the size.
 */
#include "dialer/tray/NotifierMotion.h"

#include <algorithm>

int TaskbarEdge(const WinRect& work, const WinRect& screen) {
    const auto workWidth = static_cast<unsigned>(work.Width());
    const auto workHeight = static_cast<unsigned>(work.Height());
    // On a 1920 wide screen, a work area from 0 to 1880 means the right edge, and one from 40 to
    // 1920 the left.
    if (workWidth < static_cast<unsigned>(screen.Width()))
        return work.left == 0 ? TASKBAR_ON_RIGHT : TASKBAR_ON_LEFT;
    if (workHeight < static_cast<unsigned>(screen.Height()) && work.top > 0)
        return TASKBAR_ON_TOP;
    return TASKBAR_ON_BOTTOM;
}

void CNotifierMotion::Show(const QString& text, int showMs, int stayMs, int hideMs) {
    text_ = text;
    stayMs_ = stayMs;
    work_ = surface_.WorkArea();
    placement_ = TaskbarEdge(work_, surface_.ScreenRect());
    // state_ changes on ticks, not here: a second Show before the first appear tick still finds
    // NOTIFIER_IDLE and sets the slide up afresh.
    switch (state_) {
    case NOTIFIER_IDLE: {
        surface_.ShowWindow();
        const bool sideways = placement_ == TASKBAR_ON_LEFT || placement_ == TASKBAR_ON_RIGHT;
        // A skin under 2 pixels would give no steps at all.
        const int steps = std::max((sideways ? width_ : height_) / kStep, 1);
        // Whole milliseconds per step: 100 pixels make 50 steps, so a showMs of 500 gives a tick
        // every 10 ms.
        appearStepMs_ = showMs / steps;
        hideStepMs_ = hideMs / steps;
        // The slide moves along one axis only; the other coordinate already has its final value,
        // which puts the window in the corner.
        switch (placement_) {
        case TASKBAR_ON_RIGHT:
            startX_ = work_.right;
            startY_ = work_.bottom - height_;
            break;
        case TASKBAR_ON_LEFT:
            startX_ = work_.left - width_;
            startY_ = work_.bottom - height_;
            break;
        case TASKBAR_ON_TOP:
            startX_ = work_.right - width_;
            startY_ = work_.top - height_;
            break;
        default:
            startX_ = work_.right - width_;
            startY_ = work_.bottom;
            break;
        }
        x_ = startX_;
        y_ = startY_;
        timers_.Set(NOTIFIER_TIMER_APPEAR, appearStepMs_);
        break;
    }
    // The slide goes on at its old pace; the new stay time applies once it ends.
    case NOTIFIER_APPEARING:
        surface_.Redraw();
        break;
    case NOTIFIER_WAITING:
        surface_.Redraw();
        timers_.Set(NOTIFIER_TIMER_STAY, stayMs_);
        break;
    default: // NOTIFIER_DISAPPEARING: back to fully shown at once.
        // state_ stays NOTIFIER_DISAPPEARING while the stay timer runs. When that fires, OnTimer
        // starts the hide timer again and the slide out begins from the full position.
        timers_.Kill(NOTIFIER_TIMER_HIDE);
        timers_.Set(NOTIFIER_TIMER_STAY, stayMs_);
        switch (placement_) {
        case TASKBAR_ON_RIGHT:
            x_ = work_.right - width_;
            break;
        case TASKBAR_ON_LEFT:
            x_ = work_.left;
            break;
        case TASKBAR_ON_TOP:
            y_ = work_.top;
            break;
        default:
            y_ = work_.bottom - height_;
            break;
        }
        surface_.MoveWindow(x_, y_);
        surface_.Redraw();
        break;
    }
}

void CNotifierMotion::Hide() {
    switch (state_) {
    case NOTIFIER_APPEARING:
        timers_.Kill(NOTIFIER_TIMER_APPEAR);
        break;
    case NOTIFIER_WAITING:
        timers_.Kill(NOTIFIER_TIMER_STAY);
        break;
    case NOTIFIER_DISAPPEARING:
        timers_.Kill(NOTIFIER_TIMER_HIDE);
        // A notice shown again while sliding out runs the stay timer.
        timers_.Kill(NOTIFIER_TIMER_STAY);
        break;
    default:
        // Shown, but the first tick has not come yet.
        timers_.Kill(NOTIFIER_TIMER_APPEAR);
        break;
    }
    surface_.HideWindow();
    state_ = NOTIFIER_IDLE;
}

void CNotifierMotion::OnTimer(unsigned id) {
    switch (id) {
    case NOTIFIER_TIMER_APPEAR:
        OnAppearTick();
        break;
    case NOTIFIER_TIMER_STAY:
        // The timers repeat until killed, so the stay timer is stopped by hand to fire once.
        timers_.Kill(NOTIFIER_TIMER_STAY);
        timers_.Set(NOTIFIER_TIMER_HIDE, hideStepMs_);
        break;
    case NOTIFIER_TIMER_HIDE:
        OnHideTick();
        break;
    default:
        break;
    }
}

// Tests the distance before moving. With a height of 100, ticks 1 to 50 move the window 2 pixels
// each, and tick 51 finds nothing left to do and starts the stay.
void CNotifierMotion::OnAppearTick() {
    state_ = NOTIFIER_APPEARING;
    bool moving = false;
    switch (placement_) {
    case TASKBAR_ON_TOP:
        if ((moving = y_ - startY_ < height_))
            y_ += kStep;
        break;
    case TASKBAR_ON_LEFT:
        if ((moving = x_ - startX_ < width_))
            x_ += kStep;
        break;
    case TASKBAR_ON_RIGHT:
        if ((moving = x_ > startX_ - width_))
            x_ -= kStep;
        break;
    default:
        if ((moving = y_ > startY_ - height_))
            y_ -= kStep;
        break;
    }
    if (!moving) {
        timers_.Kill(NOTIFIER_TIMER_APPEAR);
        timers_.Set(NOTIFIER_TIMER_STAY, stayMs_);
        state_ = NOTIFIER_WAITING;
    }
    surface_.MoveWindow(x_, y_);
}

// Steps back until the start position is reached, wherever the window stood when the slide out
// began.
void CNotifierMotion::OnHideTick() {
    state_ = NOTIFIER_DISAPPEARING;
    bool moving = false;
    switch (placement_) {
    case TASKBAR_ON_TOP:
        if ((moving = y_ > startY_))
            y_ -= kStep;
        break;
    case TASKBAR_ON_LEFT:
        if ((moving = x_ > startX_))
            x_ -= kStep;
        break;
    case TASKBAR_ON_RIGHT:
        if ((moving = x_ < startX_))
            x_ += kStep;
        break;
    default:
        if ((moving = y_ < startY_))
            y_ += kStep;
        break;
    }
    if (!moving) {
        timers_.Kill(NOTIFIER_TIMER_HIDE);
        // Returns state_ to NOTIFIER_IDLE, so the next Show computes a new start position and new
        // step times.
        Hide();
    }
    surface_.MoveWindow(x_, y_);
}
