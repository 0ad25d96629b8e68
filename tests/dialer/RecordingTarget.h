// A message target that keeps every posted message and lets a test wait for
// them (the downloader posts from its worker threads).
#pragma once

#include "platform/MessageTarget.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace hbtest {

struct PostedMessage {
    unsigned message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
};

class RecordingTarget final : public platform::IMessageTarget {
  public:
    void PostMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override {
        std::lock_guard lock(mutex_);
        posted_.push_back({message, wparam, lparam});
        changed_.notify_all();
    }
    // Waits until count messages arrived or the time is up; returns them.
    std::vector<PostedMessage>
    WaitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return posted_.size() >= count; });
        return posted_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PostedMessage> posted_;
};

} // namespace hbtest
