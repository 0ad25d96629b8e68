#include "engine/sip/SipTimerThread.h"

#include "platform/MonotonicClock.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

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
        timers_.Add(std::make_unique<SipQueueItem>(
            nullptr, key, platform::MonotonicNowSeconds() + seconds, type));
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
    EXPECT_EQ(TakeKey(), "c"); // due 2 s ago: fires before the later ones
    EXPECT_EQ(TakeKey(), "(none)");
    clock_.now += 1;
    timers_.Tick();
    EXPECT_EQ(TakeKey(), "a");
    EXPECT_EQ(TakeKey(), "b");
}

TEST_F(TimerThreadTest, MillisecondTimersFireAtTheirMillisecond) {
    const platform::Millis start = clock_.now;
    timers_.AddAtMs(std::make_unique<SipQueueItem>(nullptr, "fine", 0, 5), start + 500);
    Arm("whole", 1);
    clock_.now += 499;
    timers_.Tick();
    EXPECT_EQ(TakeKey(), "(none)");
    clock_.now += 1;
    timers_.Tick();
    EXPECT_EQ(TakeKey(), "fine");
    EXPECT_EQ(TakeKey(), "(none)");
    clock_.now += 500;
    timers_.Tick();
    EXPECT_EQ(TakeKey(), "whole");
}

TEST_F(TimerThreadTest, AtMostTwoTimersFirePerPass) {
    for (const char* key : {"1", "2", "3", "4", "5"})
        Arm(key, 0);
    timers_.Tick(); // the first FireDue sees nothing yet; TakeNew, then one fires
    EXPECT_EQ(TakeKey(), "1");
    EXPECT_EQ(TakeKey(), "(none)");
    timers_.Tick();
    EXPECT_EQ(TakeKey(), "2");
    EXPECT_EQ(TakeKey(), "3");
    EXPECT_EQ(TakeKey(), "(none)");
}

// The running thread sleeps until its next due timer, so these use the real
// clock; the waits only guard against a hang.
class RunningTimerThreadTest : public TimerThreadTest {
  protected:
    void SetUp() override {
        platform::SetClockSourceForTesting(nullptr);
        timers_.Start();
    }
    // The next fired record; null only when none fired before the hang guard.
    std::unique_ptr<SipQueueItem> WaitFired() {
        std::unique_ptr<SipQueueItem> fired;
        hbtest::WaitUntil([&] { return (fired = timers_.TakeFired()) != nullptr; });
        return fired;
    }
    // Far beyond any wait of these tests.
    static constexpr int kNeverDueSeconds = 3600;
};

// That it fires at the start of its second is shown with the stepped clock
// above; the running thread must not fire it early.
TEST_F(RunningTimerThreadTest, FiresNotBeforeItsSecondBegins) {
    const std::int64_t due = platform::MonotonicNowSeconds() + 1;
    timers_.Add(std::make_unique<SipQueueItem>(nullptr, "t", due, 5));
    auto fired = WaitFired();
    ASSERT_TRUE(fired);
    EXPECT_GE(platform::MonotonicNowMs(), due * 1000);
}

TEST_F(RunningTimerThreadTest, EarlierTimerAddedWhileSleepingWakesTheThread) {
    Arm("late", kNeverDueSeconds);
    // Gives the thread the chance to fall asleep until the late one; were it
    // still awake, the test would only be easier to pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Arm("soon", 1);
    auto fired = WaitFired();
    ASSERT_TRUE(fired);
    EXPECT_EQ(fired->callId.value_or(""), "soon");
    EXPECT_FALSE(timers_.TakeFired());
}

TEST_F(RunningTimerThreadTest, FiredRecordArmedAgainFiresAgain) {
    Arm("again", 0);
    auto fired = WaitFired();
    ASSERT_TRUE(fired);
    fired->dueTime = platform::MonotonicNowSeconds() + 1; // as a retransmission re-arms it
    timers_.Add(std::move(fired));
    fired = WaitFired();
    ASSERT_TRUE(fired);
    EXPECT_EQ(fired->callId.value_or(""), "again");
}

TEST_F(RunningTimerThreadTest, BacklogOfDueTimersDrainsInArmingOrder) {
    for (const char* key : {"1", "2", "3", "4", "5"})
        Arm(key, 0);
    for (const char* key : {"1", "2", "3", "4", "5"}) {
        auto fired = WaitFired();
        ASSERT_TRUE(fired);
        EXPECT_EQ(fired->callId.value_or(""), key);
    }
}

// Stop returns long before the pending timer's due time: it woke the thread.
TEST_F(RunningTimerThreadTest, StopWakesASleepingThreadAndIsIdempotent) {
    Arm("later", kNeverDueSeconds); // still pending at Stop: deleted with the thread's list
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // as above: falls asleep
    auto stopped = std::async(std::launch::async, [this] { timers_.Stop(); });
    ASSERT_EQ(stopped.wait_for(hbtest::kHangGuard), std::future_status::ready);
    timers_.Stop();
    EXPECT_FALSE(timers_.TakeFired());
}

} // namespace
