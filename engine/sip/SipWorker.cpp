// The user agent's worker thread: its start and stop, the jobs other
// threads hand to it, and the 20 ms tick that drives the agent.
//
// The tick: time since the worker started is cut into 20 ms slots, and in
// each slot the worker handles at most one command, one datagram and one
// fired timer. The queues wake the worker when they receive something; an
// item is handled at once when no item of its kind was handled in the
// current slot, else at the start of the next slot. With nothing queued
// and no timer fired the worker sleeps until something arrives.
#include "engine/sip/SipUserAgent.h"

#include <array>
#include <chrono>
#include <future>

namespace {

constexpr auto kTick = std::chrono::milliseconds(20);

} // namespace

void CSipUserAgent::WakeWorker() {
    {
        std::lock_guard lock(workerMutex_);
        itemQueued_ = true;
    }
    workerWake_.notify_one();
}

void CSipUserAgent::Shutdown() {
    {
        std::lock_guard lock(workerMutex_);
        stopWorker_ = true;
    }
    workerWake_.notify_all();
    if (worker_.joinable())
        worker_.join();
    timers_.Stop();
    // The queues outlive the agent; they must stop calling into it.
    links_.commands->SetPushNotify(nullptr);
    links_.datagrams->SetPushNotify(nullptr);
    timers_.SetFiredNotify(nullptr);
}

void CSipUserAgent::StartThread() {
    if (worker_.joinable())
        return;
    links_.commands->SetPushNotify([this] { WakeWorker(); });
    links_.datagrams->SetPushNotify([this] { WakeWorker(); });
    timers_.SetFiredNotify([this] { WakeWorker(); });
    worker_ = std::thread([this] { WorkerLoop(); });
}

void CSipUserAgent::RunOnWorker(const std::function<void()>& job) {
    if (!worker_.joinable() || std::this_thread::get_id() == worker_.get_id()) {
        job();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    {
        std::lock_guard lock(workerMutex_);
        if (stopWorker_)
            return;
        jobs_.push_back([&] {
            job();
            done.set_value();
        });
    }
    workerWake_.notify_all();
    finished.wait();
}

void CSipUserAgent::ConfigureLater(UserAgentSettings settings) {
    {
        std::lock_guard lock(workerMutex_);
        if (stopWorker_)
            return;
        jobs_.push_back([this, settings = std::move(settings)] {
            ApplySettings(settings);
            // G.723.1's library is loaded now rather than when the first call starts.
            const char* codec = FindCodec(settings.codec, false);
            if (voice_ && settings.codec == 0 && codec != nullptr)
                voice_->PrepareCodec(codec);
        });
    }
    workerWake_.notify_all();
}

void CSipUserAgent::WorkerLoop() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point origin = Clock::now();
    // The slot in which each kind (command, datagram, timer) last had an item.
    std::array<std::int64_t, 3> usedSlot = {-1, -1, -1};
    // True while a queue may still hold something for a later slot; items
    // queued before the worker started count as such.
    bool backlog = true;
    Clock::time_point nextSlot = origin;
    std::unique_lock lock(workerMutex_);
    for (;;) {
        const auto ready = [this] { return stopWorker_ || itemQueued_ || !jobs_.empty(); };
        if (backlog)
            workerWake_.wait_until(lock, nextSlot, ready);
        else
            workerWake_.wait(lock, ready);
        itemQueued_ = false;
        // Jobs run one at a time without the lock, so that their callers can
        // queue more; on stop the remaining ones still run, so that no
        // caller is left waiting.
        while (!jobs_.empty()) {
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
        if (stopWorker_)
            return;
        lock.unlock();
        const Clock::time_point now = Clock::now();
        const std::int64_t slot = (now - origin) / kTick;
        backlog = false;
        const std::array<bool (CSipUserAgent::*)(), 3> steps = {&CSipUserAgent::ProcessCommand,
                                                                &CSipUserAgent::ProcessReceived,
                                                                &CSipUserAgent::ProcessTimer};
        for (std::size_t kind = 0; kind < steps.size(); ++kind) {
            if (usedSlot[kind] == slot) {
                backlog = true; // this kind's budget is spent: look again next slot
            } else if ((this->*steps[kind])()) {
                usedSlot[kind] = slot;
                backlog = true;
            }
        }
        nextSlot = origin + (slot + 1) * kTick;
        lock.lock();
    }
}

void CSipUserAgent::Poll() {
    ProcessCommand();
    ProcessReceived();
    ProcessTimer();
}
