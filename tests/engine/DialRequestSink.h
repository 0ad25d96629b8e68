// For tests of the dial-request socket: the window it tells and the slot it
// fills, from which the next dial request is taken once it is announced.
#pragma once

#include "engine/EngineMessages.h"
#include "engine/net/DialRequestSlot.h"
#include "engine/net/LocalDialSocket.h"
#include "platform/MessageTarget.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace sockettest {

class DialRequestSink : public platform::IMessageTarget {
  public:
    void Attach(CLocalDialSocket& socket) { socket.SetSink(&slot_, this); }

    void PostMessage(unsigned message, std::uintptr_t, std::intptr_t) override {
        if (message != WM_ENGINE_DIAL_REQUEST)
            return;
        std::lock_guard lock(mutex_);
        ++announced_;
        changed_.notify_all();
    }

    // The waiting dial request once one is announced, or nothing when none
    // is within waitMs.
    std::optional<std::string> Next(int waitMs = 2000) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                               [this] { return announced_ > read_; }))
            return std::nullopt;
        ++read_;
        return slot_.Take();
    }

  private:
    CDialRequestSlot slot_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int announced_ = 0;
    int read_ = 0;
};

} // namespace sockettest
