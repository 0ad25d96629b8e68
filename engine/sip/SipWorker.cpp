// The user agent's worker thread: its start and stop, the jobs other
// threads hand to it, and the 20 ms tick that drives the agent.
#include "engine/sip/SipUserAgent.h"

#include <chrono>
#include <future>

namespace {

constexpr auto kTick = std::chrono::milliseconds(20);

}  // namespace

void CSipUserAgent::Shutdown() {
    {
        std::lock_guard lock(workerMutex_);
        stopWorker_ = true;
    }
    workerWake_.notify_all();
    if (worker_.joinable())
        worker_.join();
    timers_.Stop();
}

void CSipUserAgent::StartThread() {
    if (worker_.joinable())
        return;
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

void CSipUserAgent::WorkerLoop() {
    auto nextTick = std::chrono::steady_clock::now() + kTick;
    for (;;) {
        std::deque<std::function<void()>> jobs;
        {
            std::unique_lock lock(workerMutex_);
            workerWake_.wait_until(lock, nextTick, [&] { return stopWorker_ || !jobs_.empty(); });
            if (stopWorker_) {
                // Jobs still waiting must not leave their callers hanging.
                jobs.swap(jobs_);
                lock.unlock();
                for (auto& job : jobs)
                    job();
                return;
            }
            jobs.swap(jobs_);
        }
        for (auto& job : jobs)
            job();
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextTick) {
            Poll();
            nextTick += kTick;
            if (nextTick < now)
                nextTick = now + kTick;
        }
    }
}

void CSipUserAgent::Poll() {
    ProcessCommand();
    ProcessReceived();
    ProcessTimer();
}

