#include "platform/gui/WindowTimers.h"

#include "platform/gui/WindowMessages.h"

#include <QTimer>

namespace platform::gui {

WindowTimers::WindowTimers(WindowMessages& messages) : messages_(messages) {}

WindowTimers::~WindowTimers() = default;

void WindowTimers::Set(unsigned id, int periodMs) {
    std::unique_ptr<QTimer>& timer = timers_[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout,
                         [this, id] { messages_.Send(WM_TIMER, id, 0); });
    }
    timer->start(periodMs < 0 ? 0 : periodMs);
}

void WindowTimers::Kill(unsigned id) {
    auto it = timers_.find(id);
    if (it != timers_.end())
        it->second->stop();
}

bool WindowTimers::IsSet(unsigned id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

} // namespace platform::gui
