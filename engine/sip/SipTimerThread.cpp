#include "engine/sip/SipTimerThread.h"

#include "platform/MonotonicClock.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace {

// A backlog of due records drains two per pass, one pass per 200 ms.
constexpr std::int64_t kBacklogPassMs = 200;

// The engine-clock millisecond at which a due second begins.
std::int64_t DueMs(std::int64_t dueSecond) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    if (dueSecond > kMax / 1000)
        return kMax;
    if (dueSecond < kMin / 1000)
        return kMin;
    return dueSecond * 1000;
}

} // namespace

CSipTimerThread::CSipTimerThread() = default;

CSipTimerThread::~CSipTimerThread() {
    Stop();
}

void CSipTimerThread::Start() {
    if (thread_.joinable())
        return;
    {
        std::lock_guard lock(wakeMutex_);
        stop_ = false;
    }
    thread_ = std::thread([this] { Run(); });
}

void CSipTimerThread::Stop() {
    {
        std::lock_guard lock(wakeMutex_);
        stop_ = true;
    }
    wakeSignal_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void CSipTimerThread::Run() {
    std::unique_lock lock(wakeMutex_);
    while (!stop_) {
        wakeForDueBeforeMs_ = std::numeric_limits<std::int64_t>::min();
        addedDueMs_ = std::numeric_limits<std::int64_t>::max();
        woken_ = false;
        lock.unlock();
        Tick();
        NextPass next = PlanNextPass();
        lock.lock();
        if (!next.backlog) {
            next.atMs = std::min(next.atMs, addedDueMs_);
            wakeForDueBeforeMs_ = next.atMs;
        }
        const auto ready = [this] { return stop_ || woken_; };
        if (next.atMs == std::numeric_limits<std::int64_t>::max()) {
            wakeSignal_.wait(lock, ready);
        } else {
            // The engine clock rounds down to whole milliseconds, so the
            // wait ends no earlier than the planned millisecond.
            const std::int64_t waitMs =
                std::max<std::int64_t>(0, next.atMs - platform::MonotonicNowMs());
            wakeSignal_.wait_for(lock, std::chrono::milliseconds(waitMs), ready);
        }
    }
}

CSipTimerThread::NextPass CSipTimerThread::PlanNextPass() const {
    const std::int64_t nowMs = platform::MonotonicNowMs();
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    for (const Armed& armed : pending_) {
        if (armed.dueMs <= nowMs)
            return {nowMs + kBacklogPassMs, true};
        earliest = std::min(earliest, armed.dueMs);
    }
    return {earliest, false};
}

void CSipTimerThread::Add(std::unique_ptr<SipQueueItem> record) {
    if (!record)
        return;
    const std::int64_t dueMs = DueMs(record->dueTime);
    AddAtMs(std::move(record), dueMs);
}

void CSipTimerThread::AddAtMs(std::unique_ptr<SipQueueItem> record, std::int64_t dueMs) {
    if (!record)
        return;
    {
        std::lock_guard lock(inputLock_);
        input_.push_back({std::move(record), dueMs});
    }
    bool wake = false;
    {
        std::lock_guard lock(wakeMutex_);
        addedDueMs_ = std::min(addedDueMs_, dueMs);
        if (dueMs < wakeForDueBeforeMs_) {
            wakeForDueBeforeMs_ = std::numeric_limits<std::int64_t>::min();
            woken_ = true;
            wake = true;
        }
    }
    if (wake)
        wakeSignal_.notify_one();
}

std::unique_ptr<SipQueueItem> CSipTimerThread::TakeFired() {
    std::lock_guard lock(outputLock_);
    return output_.PopFront();
}

void CSipTimerThread::Tick() {
    FireDue();
    TakeNew();
    FireDue();
}

void CSipTimerThread::TakeNew() {
    std::lock_guard lock(inputLock_);
    while (!input_.empty()) {
        pending_.push_back(std::move(input_.front()));
        input_.pop_front();
    }
}

void CSipTimerThread::FireDue() {
    const std::int64_t nowMs = platform::MonotonicNowMs();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->dueMs <= nowMs) {
            std::unique_ptr<SipQueueItem> record = std::move(it->record);
            pending_.erase(it);
            std::lock_guard lock(outputLock_);
            output_.PushBack(std::move(record));
            return;
        }
    }
}
