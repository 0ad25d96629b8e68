// Waiting for what another thread or process brings about. The time-out
// only guards against a hang: no verdict may depend on it running out, so
// it is long enough for the busiest machine.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace hbtest {

inline constexpr std::chrono::milliseconds kHangGuard{30000};

// True once `done` holds; false only when the guard ran out first. Uses
// the system's steady clock, never the program's clock, which a test may
// have replaced.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds guard = kHangGuard) {
    const auto until = std::chrono::steady_clock::now() + guard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace hbtest
