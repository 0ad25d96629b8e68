/*
 * Checks that the real clock does not run backwards and that a test source can replace it and be
 * removed again.
 */
#include "platform/MonotonicClock.h"

#include <gtest/gtest.h>

namespace {

struct FixedClock : platform::IClockSource {
    platform::Millis now = 0;
    platform::Millis NowMs() const override { return now; }
};

TEST(MonotonicClock, RealClockNeverGoesBack) {
    platform::Millis previous = platform::MonotonicNowMs();
    for (int i = 0; i < 1000; ++i) {
        platform::Millis now = platform::MonotonicNowMs();
        // Equal readings are allowed, since many calls fit into one millisecond.
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(MonotonicClock, TestSourceReplacesAndRestores) {
    FixedClock clock;
    clock.now = 12'999;
    platform::SetClockSourceForTesting(&clock);
    EXPECT_EQ(platform::MonotonicNowMs(), 12'999);
    // Seconds are rounded down: 12'999 ms is still 12.
    EXPECT_EQ(platform::MonotonicNowSeconds(), 12);
    clock.now = 13'000;
    EXPECT_EQ(platform::MonotonicNowSeconds(), 13);
    // The source lives on this stack, so it must be removed before returning.
    platform::SetClockSourceForTesting(nullptr);
    EXPECT_GT(platform::MonotonicNowMs(), 0);
}

} // namespace
