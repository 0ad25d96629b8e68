// The user agent's worker thread: its start and stop, the jobs other
// threads hand to it, and the 20 ms tick that drives the agent.
//
// The tick: time since the worker started is cut into 20 ms slots, and each
// slot gives each kind of item (command, datagram, fired timer) a budget of
// one. A slot's unused budget carries over to the next slot only, so a kind
// handles at most two items in one slot and, under a steady stream, one per
// slot; whatever is beyond queues up. The queues wake the worker when they
// receive something, and an item is handled at once while its kind has
// budget left, else when the next slot begins. With nothing queued and no
// timer fired the worker sleeps until something arrives.
#include "engine/sip/SipUserAgent.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <future>

namespace {

constexpr auto kTick = std::chrono::milliseconds(20);
// A slot's own budget plus what the slot before it left unused. Two lets a
// reply that comes hard on the heels of another (a 100 Trying behind a 407)
// be handled at once, while a steady stream still gets one per slot.
constexpr int kMaxItemsPerSlot = 2;

} // namespace

void CSipUserAgent::WakeWorker() {
    {
        std::lock_guard lock(workerMutex_);
        itemQueued_ = true;
    }
    workerWake_.notify_one();
}

void CSipUserAgent::Shutdown() {
    addressWatch_.Stop();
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
    // Without rtnetlink the address is still read before each REGISTER and
    // each new call.
    addressWatch_.Start();
}

void CSipUserAgent::QueueAddressCheck() {
    if (addressCheckQueued_.exchange(true))
        return;
    PostToWorker([this] {
        addressCheckQueued_ = false;
        OnAddressChange();
    });
}

void CSipUserAgent::RunOnWorker(const std::function<void()>& job) {
    if (!worker_.joinable() || std::this_thread::get_id() == worker_.get_id()) {
        job();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    if (PostToWorker([&] {
            job();
            done.set_value();
        }))
        finished.wait();
}

bool CSipUserAgent::PostToWorker(std::function<void()> job) {
    {
        std::lock_guard lock(workerMutex_);
        if (stopWorker_)
            return false;
        jobs_.push_back(std::move(job));
    }
    workerWake_.notify_all();
    return true;
}

void CSipUserAgent::ConfigureLater(UserAgentSettings settings) {
    PostToWorker([this, settings = std::move(settings)] {
        ApplySettings(settings);
        PrepareCodec();
    });
}

void CSipUserAgent::SetCodecPreparation(bool allowed) {
    PostToWorker([this, allowed] {
        codecPreparationAllowed_ = allowed;
        PrepareCodec();
    });
}

void CSipUserAgent::PrepareCodec() {
    // G.723.1's library is loaded now rather than when the first call starts.
    const char* codec = FindCodec(codecSetting_, false);
    if (codecPreparationAllowed_ && voice_ && codecSetting_ == 0 && codec != nullptr)
        voice_->PrepareCodec(codec);
}

void CSipUserAgent::WorkerLoop() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point origin = Clock::now();
    // Per kind (command, datagram, timer): the budget left and the slot it
    // was counted for.
    std::array<int, 3> budget;
    budget.fill(kMaxItemsPerSlot);
    std::array<std::int64_t, 3> budgetSlot = {0, 0, 0};
    // True while a queue may still hold something for a later slot; items
    // queued before the worker started count as such.
    bool backlog = true;
    // True when a kind handled an item and has budget for another now.
    bool again = false;
    Clock::time_point nextSlot = origin;
    std::unique_lock lock(workerMutex_);
    for (;;) {
        const auto ready = [this] { return stopWorker_ || itemQueued_ || !jobs_.empty(); };
        // With budget left after handling an item, look again before sleeping.
        if (!again) {
            if (backlog)
                workerWake_.wait_until(lock, nextSlot, ready);
            else
                workerWake_.wait(lock, ready);
        }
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
        again = false;
        const std::array<bool (CSipUserAgent::*)(), 3> steps = {&CSipUserAgent::ProcessCommand,
                                                                &CSipUserAgent::ProcessReceived,
                                                                &CSipUserAgent::ProcessTimer};
        for (std::size_t kind = 0; kind < steps.size(); ++kind) {
            if (slot > budgetSlot[kind]) {
                const std::int64_t earned = slot - budgetSlot[kind];
                budget[kind] = static_cast<int>(
                    std::min<std::int64_t>(kMaxItemsPerSlot, budget[kind] + earned));
                budgetSlot[kind] = slot;
            }
            if (budget[kind] == 0) {
                backlog = true; // this kind's budget is spent: look again next slot
            } else if ((this->*steps[kind])()) {
                --budget[kind];
                backlog = true;
                again = again || budget[kind] > 0;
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
