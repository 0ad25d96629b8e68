// For tests of the dial-request socket: the window it tells and the slot it
// fills, from which each dial request is taken as it is announced.
#pragma once

#include "engine/EngineMessages.h"
#include "engine/net/DialRequestSlot.h"
#include "engine/net/LocalDialSocket.h"
#include "platform/MessageTarget.h"
#include "tests/common/WaitUntil.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace sockettest {

class DialRequestSink : public platform::IMessageTarget {
  public:
    void Attach(CLocalDialSocket& socket) { socket.SetSink(&slot_, this); }

    // Told on the socket's receive thread as the request enters the slot:
    // taken at once, before a later one can replace it, so the test sees
    // every request in its order.
    void PostMessage(unsigned message, std::uintptr_t, std::intptr_t) override {
        if (message != WM_ENGINE_DIAL_REQUEST)
            return;
        std::lock_guard lock(mutex_);
        received_.push_back(slot_.Take());
        changed_.notify_all();
    }

    // The next dial request in arrival order once it has come, or nothing
    // when none came within waitMs.
    std::optional<std::string> Next(int waitMs = static_cast<int>(hbtest::kHangGuard.count())) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                               [this] { return !received_.empty(); }))
            return std::nullopt;
        std::string text = std::move(received_.front());
        received_.pop_front();
        return text;
    }

  private:
    CDialRequestSlot slot_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> received_;
};

} // namespace sockettest
