// Watches the kernel's IPv4 address and route notifications (rtnetlink) on
// a thread of its own and reports each burst of them through one callback,
// so that the phone notices a new network the moment it comes rather than
// at its next registration refresh. What changed is not read: the callback
// only says "look at your address again".
//
// Threads: Start and Stop from the owner; the callback runs on the watch
// thread and must not block (the user agent queues a job for its worker).
#pragma once

#include "engine/net/UniqueFd.h"

#include <functional>
#include <thread>

class CAddressWatch {
  public:
    explicit CAddressWatch(std::function<void()> changed);
    ~CAddressWatch(); // Stop
    CAddressWatch(const CAddressWatch&) = delete;
    CAddressWatch& operator=(const CAddressWatch&) = delete;

    // Opens the notification socket and starts the thread; false (nothing
    // runs) when the kernel offers no rtnetlink here.
    bool Start();
    // Wakes and joins the thread; idempotent.
    void Stop();

  private:
    void Run();

    std::function<void()> changed_;
    UniqueFd socket_;
    UniqueFd wake_; // an eventfd that Stop writes
    std::thread thread_;
};
