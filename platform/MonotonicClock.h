// One monotonic clock for the whole program. Tests replace its source to
// step time forward without waiting; nothing else may.
#pragma once

#include <cstdint>

namespace platform {

using Millis = std::int64_t;

class IClockSource {
public:
    virtual ~IClockSource() = default;
    virtual Millis NowMs() const = 0;
};

// Milliseconds since an arbitrary fixed point; never goes back.
Millis MonotonicNowMs();

// Whole seconds of the same clock, for timers that count in seconds.
inline std::int64_t MonotonicNowSeconds() { return MonotonicNowMs() / 1000; }

// Replaces the clock's source (nullptr restores the real one). The source
// must outlive its use; swap it only while no other thread reads the clock.
void SetClockSourceForTesting(const IClockSource* source);

} // namespace platform
