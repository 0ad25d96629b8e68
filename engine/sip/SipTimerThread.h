// The engine timer thread: every 200 ms it moves due timer records from its
// pending list to the output queue, at most two per pass (FireDue, TakeNew,
// FireDue). Due times are whole seconds of the monotonic engine clock.
//
// Add and TakeFired may be called from any thread (the agent's worker in
// practice); Start and Stop from the owner only. Records handed to Add
// belong to the timer thread until TakeFired gives them back.
#pragma once

#include "engine/sip/SipQueue.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class CSipTimerThread {
public:
    CSipTimerThread();
    ~CSipTimerThread();  // stops the thread and deletes every record
    CSipTimerThread(const CSipTimerThread&) = delete;
    CSipTimerThread& operator=(const CSipTimerThread&) = delete;

    void Start();
    void Stop();  // wakes and joins the thread; idempotent
    void Add(std::unique_ptr<SipQueueItem> record);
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

    CSyncLock inputLock_;
    CSipQueue input_;
    CSyncLock outputLock_;
    CSipQueue output_;
    std::list<std::unique_ptr<SipQueueItem>> pending_;  // timer thread only

    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stop_ = false;
    std::thread thread_;
};
