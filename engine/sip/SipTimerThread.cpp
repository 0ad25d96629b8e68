#include "engine/sip/SipTimerThread.h"

#include "platform/MonotonicClock.h"

#include <chrono>

CSipTimerThread::CSipTimerThread() = default;

CSipTimerThread::~CSipTimerThread() { Stop(); }

void CSipTimerThread::Start() {
    if (thread_.joinable())
        return;
    {
        std::lock_guard lock(stopMutex_);
        stop_ = false;
    }
    thread_ = std::thread([this] { Run(); });
}

void CSipTimerThread::Stop() {
    {
        std::lock_guard lock(stopMutex_);
        stop_ = true;
    }
    stopSignal_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void CSipTimerThread::Run() {
    std::unique_lock lock(stopMutex_);
    while (!stopSignal_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; })) {
        lock.unlock();
        Tick();
        lock.lock();
    }
}

void CSipTimerThread::Add(std::unique_ptr<SipQueueItem> record) {
    std::lock_guard lock(inputLock_);
    input_.PushBack(std::move(record));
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
    for (;;) {
        std::unique_ptr<SipQueueItem> record;
        {
            std::lock_guard lock(inputLock_);
            record = input_.PopFront();
        }
        if (!record)
            return;
        pending_.push_back(std::move(record));
    }
}

void CSipTimerThread::FireDue() {
    const std::int64_t now = platform::MonotonicNowSeconds();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if ((*it)->dueTime <= now) {
            std::unique_ptr<SipQueueItem> record = std::move(*it);
            pending_.erase(it);
            std::lock_guard lock(outputLock_);
            output_.PushBack(std::move(record));
            return;
        }
    }
}
