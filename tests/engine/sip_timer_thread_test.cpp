#include "engine/sip/SipTimerThread.h"

#include "platform/MonotonicClock.h"

#include <gtest/gtest.h>

namespace {

class FakeClock : public platform::IClockSource {
public:
    platform::Millis NowMs() const override { return now; }
    platform::Millis now = 1'000'000;
};

class TimerThreadTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetClockSourceForTesting(&clock_); }
    void TearDown() override { platform::SetClockSourceForTesting(nullptr); }

    void Arm(const char* key, int seconds, int type = 5) {
        timers_.Add(std::make_unique<SipQueueItem>(nullptr, key, platform::MonotonicNowSeconds() + seconds, type));
    }
    std::string TakeKey() {
        auto fired = timers_.TakeFired();
        return fired ? fired->callId.value_or("") : "(none)";
    }

    FakeClock clock_;
    CSipTimerThread timers_;
};

TEST_F(TimerThreadTest, FiresWhenTheWholeSecondIsReachedInArmingOrder) {
    Arm("a", 4);
    Arm("b", 4);
    Arm("c", 2);
    timers_.Tick();
    EXPECT_EQ(TakeKey(), "(none)");
    clock_.now += 3999;
    timers_.Tick();
    EXPECT_EQ(TakeKey(), "c");  // due 2 s ago: fires before the later ones
    EXPECT_EQ(TakeKey(), "(none)");
    clock_.now += 1;
    timers_.Tick();
    EXPECT_EQ(TakeKey(), "a");
    EXPECT_EQ(TakeKey(), "b");
}

TEST_F(TimerThreadTest, AtMostTwoTimersFirePerPass) {
    for (const char* key : {"1", "2", "3", "4", "5"})
        Arm(key, 0);
    timers_.Tick();  // the first FireDue sees nothing yet; TakeNew, then one fires
    EXPECT_EQ(TakeKey(), "1");
    EXPECT_EQ(TakeKey(), "(none)");
    timers_.Tick();
    EXPECT_EQ(TakeKey(), "2");
    EXPECT_EQ(TakeKey(), "3");
    EXPECT_EQ(TakeKey(), "(none)");
}

TEST_F(TimerThreadTest, ThreadRunsPassesAndStopsJoined) {
    platform::SetClockSourceForTesting(nullptr);
    timers_.Start();
    Arm("now", 0);
    std::unique_ptr<SipQueueItem> fired;
    for (int i = 0; i < 100 && !fired; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fired = timers_.TakeFired();
    }
    ASSERT_TRUE(fired);
    EXPECT_EQ(fired->callId.value_or(""), "now");
    Arm("later", 100);  // still pending at Stop: deleted with the thread's list
    timers_.Stop();
    timers_.Stop();
}

}  // namespace
