// Posted window messages without a window system: the engine and the web
// control post (message, wparam, lparam) to a target; the GUI half delivers
// them on the UI thread in the order posted.
#pragma once

#include <cstdint>

namespace platform {

// First message number free for a program's own messages.
constexpr unsigned WM_USER = 0x0400;

class IMessageTarget {
public:
    virtual ~IMessageTarget() = default;
    // Thread-safe and non-blocking; messages from one thread arrive in order.
    virtual void PostMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) = 0;
};

} // namespace platform
