// The engine timer thread: it moves due timer records from its pending list
// to the output queue, at most two per pass (FireDue, TakeNew, FireDue).
// Due times are whole seconds of the monotonic engine clock, or, for the few
// timers that need finer steps (AddAtMs), milliseconds of the same clock.
//
// Between passes the thread sleeps: 200 ms while a pending record is still
// due after a pass (so a backlog drains two per 200 ms), else until the
// earliest pending record is due, or without end while nothing is
// pending. Add wakes it at once for a record due before that; Stop wakes it
// in any case. An idle engine thus wakes only when a timer is due.
//
// Add, AddAtMs and TakeFired may be called from any thread (the agent's worker in
// practice); Start and Stop from the owner only. Records handed to Add
// belong to the timer thread until TakeFired gives them back.
#pragma once

#include "engine/sip/SipQueue.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class CSipTimerThread {
  public:
    CSipTimerThread();
    ~CSipTimerThread(); // stops the thread and deletes every record
    CSipTimerThread(const CSipTimerThread&) = delete;
    CSipTimerThread& operator=(const CSipTimerThread&) = delete;

    void Start();
    void Stop(); // wakes and joins the thread; idempotent
    // Fires the record once its dueTime second has begun.
    void Add(std::unique_ptr<SipQueueItem> record);
    // Fires the record once the engine clock reaches dueMs, whatever its
    // dueTime says (left as it is).
    void AddAtMs(std::unique_ptr<SipQueueItem> record, std::int64_t dueMs);
    std::unique_ptr<SipQueueItem> TakeFired();
    // Called whenever a record fires (see CSipQueue::SetPushNotify).
    void SetFiredNotify(std::function<void()> notify) { output_.SetPushNotify(std::move(notify)); }

    // One pass of the thread (FireDue, TakeNew, FireDue). Tests that run
    // without the thread call it directly.
    void Tick();

  private:
    void Run();
    void TakeNew();
    void FireDue();
    // After a pass: when the next one is due (engine-clock ms, INT64_MAX for
    // none) and whether it drains records that are due already.
    struct NextPass {
        std::int64_t atMs;
        bool backlog;
    };
    NextPass PlanNextPass() const;

    // A record and the engine-clock millisecond it fires at.
    struct Armed {
        std::unique_ptr<SipQueueItem> record;
        std::int64_t dueMs;
    };
    std::mutex inputLock_;
    std::deque<Armed> input_;
    CSyncLock outputLock_;
    CSipQueue output_;
    std::list<Armed> pending_; // timer thread only

    // Guards the members up to the thread.
    std::mutex wakeMutex_;
    std::condition_variable wakeSignal_;
    bool stop_ = false;
    bool woken_ = false; // a record was added that is due before the next pass
    // While the thread sleeps: an added record due (in ms) before this wakes
    // it. INT64_MIN while a pass runs or a backlog pass comes anyway.
    std::int64_t wakeForDueBeforeMs_ = INT64_MIN;
    // The earliest due time (ms) of the records added since the last pass
    // began: one added after that pass took the new records still counts.
    std::int64_t addedDueMs_ = INT64_MAX;
    std::thread thread_;
};
