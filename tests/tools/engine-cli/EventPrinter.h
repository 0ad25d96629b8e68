// Receives what the engine posts and prints each message as one line
// ("event WM_ENGINE_EVENT code=200 text=ENGINE_EVT_CONNECTED"); keeps the
// messages so that a script can wait for one.
#pragma once

#include "platform/MessageTarget.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

struct PostedMessage {
    unsigned message = 0;
    std::uintptr_t wparam = 0;
};

class EventPrinter : public platform::IMessageTarget {
public:
    explicit EventPrinter(bool timestamps) : timestamps_(timestamps) {}
    void PostMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override;
    // Waits until a message with this name (and code, for WM_ENGINE_EVENT;
    // -1 = any) arrived since the last wait that matched; false on time-out.
    bool WaitFor(const std::string& name, long code, std::chrono::milliseconds timeout);
    // Prints a line of the tool's own (with the time stamp when asked).
    void Note(const std::string& text);
    // Wall-clock milliseconds since the epoch (comparable with peers' logs).
    static long long WallMs();

    static std::string MessageName(unsigned message);
    static std::string EventText(std::uintptr_t code);

private:
    bool timestamps_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<PostedMessage> unseen_;
};
