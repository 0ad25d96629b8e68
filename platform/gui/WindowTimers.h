// A window's timer table: fixed ids, each firing WM_TIMER (wparam = id)
// through the window's message map, like SetTimer/KillTimer.
// Setting an id again restarts it with the new period; killing an unknown id
// does nothing. UI thread only; the timers stop when this object goes.
#pragma once

#include <map>
#include <memory>

class QTimer;

namespace platform::gui {

class WindowMessages;

class WindowTimers {
  public:
    explicit WindowTimers(WindowMessages& messages);
    ~WindowTimers();
    WindowTimers(const WindowTimers&) = delete;
    WindowTimers& operator=(const WindowTimers&) = delete;

    void Set(unsigned id, int periodMs);
    void Kill(unsigned id);
    bool IsSet(unsigned id) const;

  private:
    WindowMessages& messages_;
    std::map<unsigned, std::unique_ptr<QTimer>> timers_;
};

} // namespace platform::gui
