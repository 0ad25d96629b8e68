/*
 * Reads the time from a replaceable source, or from steady_clock while none is set.
 */
#include "platform/MonotonicClock.h"

#include <atomic>
#include <chrono>

namespace platform {
namespace {
std::atomic<const IClockSource*> g_source{nullptr};
}

Millis MonotonicNowMs() {
    // Acquire pairs with the release store below, so the source is seen fully built.
    if (const IClockSource* source = g_source.load(std::memory_order_acquire))
        return source->NowMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SetClockSourceForTesting(const IClockSource* source) {
    g_source.store(source, std::memory_order_release);
}

} // namespace platform
