/*
 * Runs a notification window's slide in, stay and slide out on a fake clock and checks where it is
 * and when. FakeTimers passes due ticks to the motion's OnTimer, which moves the window through
 * FakeSurface and sets or kills timers in the same table. The surface stamps each move with that
 * clock, so its clock pointer must be set before the window first moves. The tests also cover the
 * choice of taskbar edge, a second Show in mid-motion or during the stay, and Hide at different
 * moments.
 */
#include "dialer/tray/NotifierMotion.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Timers on a fake clock: Run fires the earliest due timer, one at a time.
struct FakeTimers : ITimerTable {
    struct Timer {
        int period;
        long due;
    };
    std::map<unsigned, Timer> armed;
    long now = 0;
    // Setting an armed id again replaces its period and counts from now; a second Show during the
    // stay relies on this.
    void Set(unsigned id, int periodMs) override { armed[id] = {periodMs, now + periodMs}; }
    void Kill(unsigned id) override { armed.erase(id); }
    bool IsSet(unsigned id) const override { return armed.count(id) != 0; }
    // Fires timers due up to `until`; false when none was due.
    bool FireNext(CNotifierMotion& motion, long until) {
        auto next = armed.end();
        // Picks the earliest due timer; on equal times the lower id wins, because the map is
        // ordered and the comparison strict.
        for (auto it = armed.begin(); it != armed.end(); ++it)
            if (next == armed.end() || it->second.due < next->second.due)
                next = it;
        if (next == armed.end() || next->second.due > until)
            return false;
        now = next->second.due;
        // Moved on before the handler runs. OnTimer may kill this id, which leaves the iterator
        // invalid, or set it anew, and adding a period afterwards would spoil the new due time.
        next->second.due += next->second.period;
        motion.OnTimer(next->first);
        return true;
    }
    void RunUntil(CNotifierMotion& motion, long until) {
        // The count only bounds the loop: a timer with period 0 would stay due at the same moment
        // and never let the clock reach the end.
        for (int guard = 0; guard < 100000 && FireNext(motion, until); ++guard) {
        }
        now = until;
    }
};

struct Move {
    long time;
    int x;
    int y;
};

struct FakeSurface : INotifierSurface {
    // 30 pixels shorter than the screen at the bottom, which reads as a taskbar there.
    WinRect work{0, 0, 1024, 738};
    WinRect screen{0, 0, 1024, 768};
    // MoveWindow reads the time through this pointer, so it must be set before the motion is
    // shown.
    const FakeTimers* clock = nullptr;
    bool visible = false;
    int redraws = 0;
    std::vector<Move> moves;
    WinRect WorkArea() const override { return work; }
    WinRect ScreenRect() const override { return screen; }
    void ShowWindow() override { visible = true; }
    void MoveWindow(int x, int y) override { moves.push_back({clock->now, x, y}); }
    void HideWindow() override { visible = false; }
    void Redraw() override { ++redraws; }
};

struct Notifier : ::testing::Test {
    FakeTimers timers;
    FakeSurface surface;
    CNotifierMotion motion{surface, timers};
    void SetUp() override {
        surface.clock = &timers;
        motion.SetSize(148, 120);
    }
};

TEST(TaskbarEdge, FromWorkAreaAndScreen) {
    const WinRect screen{0, 0, 1024, 768};
    // Each area falls short of the screen on at most one side, and that side is where the taskbar
    // is.
    struct Case {
        WinRect work;
        int edge;
    } cases[] = {
        {{0, 0, 1024, 738}, TASKBAR_ON_BOTTOM},
        {{0, 30, 1024, 768}, TASKBAR_ON_TOP},
        {{0, 0, 964, 768}, TASKBAR_ON_RIGHT},
        {{60, 0, 1024, 768}, TASKBAR_ON_LEFT},
        {{0, 0, 1024, 768}, TASKBAR_ON_BOTTOM}, // no taskbar
        // Wider than the screen: unsigned sizes make a negative width large.
        {{0, 0, -5, 768}, TASKBAR_ON_BOTTOM},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TaskbarEdge(c.work, screen), c.edge) << c.work.left << "," << c.work.top;
}

TEST_F(Notifier, SlidesUpFromABottomTaskbarStaysAndSlidesDown) {
    motion.Show(QStringLiteral("Call failed"), 500, 6000, 500);
    EXPECT_TRUE(surface.visible);
    // The height of 120 in steps of 2 pixels gives 60 steps, and 500 / 60 in whole milliseconds is
    // 8.
    EXPECT_EQ(motion.AppearStepMs(), 8);
    EXPECT_EQ(motion.HideStepMs(), 8);
    // X is 1024 - 148 = 876. Y starts at 738, the lower end of the work area, and slides to 738 -
    // 120 = 618.
    EXPECT_EQ(motion.X(), 876);
    EXPECT_EQ(motion.Y(), 738);

    timers.RunUntil(motion, 1000);
    EXPECT_EQ(motion.State(), NOTIFIER_WAITING);
    // 60 steps of 2 pixels, one every 8 ms, then the tick that finds it there.
    ASSERT_EQ(surface.moves.size(), 61u);
    for (std::size_t i = 0; i < 60; ++i) {
        EXPECT_EQ(surface.moves[i].time, 8 * static_cast<long>(i + 1));
        EXPECT_EQ(surface.moves[i].x, 876);
        EXPECT_EQ(surface.moves[i].y, 736 - 2 * static_cast<int>(i));
    }
    EXPECT_EQ(surface.moves.back().y, 618);
    const long shownAt = surface.moves.back().time; // 488

    surface.moves.clear();
    // The stay is counted from the tick that found the window in place, at 61 * 8 = 488, and not
    // from the last real step at 480.
    timers.RunUntil(motion, shownAt + 5999);
    EXPECT_TRUE(surface.moves.empty());
    EXPECT_EQ(motion.State(), NOTIFIER_WAITING);

    timers.RunUntil(motion, 20000);
    EXPECT_EQ(motion.State(), NOTIFIER_IDLE);
    EXPECT_FALSE(surface.visible);
    ASSERT_EQ(surface.moves.size(), 61u);
    // The stay ends at 6488, and the first step out comes one 8 ms period later, at 6496.
    EXPECT_EQ(surface.moves.front().time, shownAt + 6000 + 8);
    EXPECT_EQ(surface.moves.front().y, 620);
    // The 60th step reaches the start again, 618 + 120; the 61st tick finds it there and hides the
    // window.
    EXPECT_EQ(surface.moves[59].y, 738);
    EXPECT_TRUE(timers.armed.empty());
}

TEST_F(Notifier, StartAndStepForEachTaskbarEdge) {
    struct Case {
        WinRect work;
        // The start lies one window size beyond the shown place, on the taskbar's side: 30 - 120 =
        // -90 for the top, 60 - 148 = -88 for the left. Sideways the width counts: 148 / 2 = 74
        // steps, and 500 / 74 gives 6 ms.
        int startX, startY, stepMs, shownX, shownY;
    } cases[] = {
        {{0, 0, 1024, 738}, 876, 738, 8, 876, 618}, // bottom
        {{0, 30, 1024, 768}, 876, -90, 8, 876, 30}, // top
        {{0, 0, 964, 768}, 964, 648, 6, 816, 648},  // right
        {{60, 0, 1024, 768}, -88, 648, 6, 60, 648}, // left
    };
    for (const Case& c : cases) {
        // Own timers and surface for each edge instead of the fixture's, so that every case starts
        // idle.
        FakeTimers t;
        FakeSurface s;
        s.clock = &t;
        s.work = c.work;
        CNotifierMotion m(s, t);
        m.SetSize(148, 120);
        m.Show(QStringLiteral("x"), 500, 6000, 500);
        EXPECT_EQ(m.X(), c.startX);
        EXPECT_EQ(m.Y(), c.startY);
        EXPECT_EQ(m.AppearStepMs(), c.stepMs);
        t.RunUntil(m, 2000);
        EXPECT_EQ(m.State(), NOTIFIER_WAITING);
        EXPECT_EQ(m.X(), c.shownX);
        EXPECT_EQ(m.Y(), c.shownY);
        t.RunUntil(m, 20000);
        EXPECT_EQ(m.State(), NOTIFIER_IDLE);
        EXPECT_EQ(m.X(), c.startX);
        EXPECT_EQ(m.Y(), c.startY);
    }
}

TEST_F(Notifier, ShownAgainWhileSlidingInOnlyChangesTheText) {
    motion.Show(QStringLiteral("one"), 500, 6000, 500);
    // Ten steps in, so the window is at 718 and the next tick is due at 88.
    timers.RunUntil(motion, 80);
    ASSERT_EQ(motion.State(), NOTIFIER_APPEARING);
    const long due = timers.armed.at(NOTIFIER_TIMER_APPEAR).due;
    const int y = motion.Y();
    motion.Show(QStringLiteral("two"), 500, 6000, 500);
    EXPECT_EQ(motion.Text(), QStringLiteral("two"));
    EXPECT_EQ(motion.Y(), y);
    // The running timer is not set again; a restart would move the next tick and delay the arrival
    // at 488.
    EXPECT_EQ(timers.armed.at(NOTIFIER_TIMER_APPEAR).due, due);
    EXPECT_EQ(surface.redraws, 1);
    timers.RunUntil(motion, 488);
    EXPECT_EQ(motion.State(), NOTIFIER_WAITING);
}

TEST_F(Notifier, ShownAgainWhileStayingStaysTheWholeTimeAgain) {
    motion.Show(QStringLiteral("one"), 500, 6000, 500);
    timers.RunUntil(motion, 3000);
    ASSERT_EQ(motion.State(), NOTIFIER_WAITING);
    motion.Show(QStringLiteral("two"), 500, 6000, 500);
    // 3000 + 6000: the stay starts over at the second Show instead of ending at 6488.
    EXPECT_EQ(timers.armed.at(NOTIFIER_TIMER_STAY).due, 9000);
    timers.RunUntil(motion, 8999);
    EXPECT_EQ(motion.State(), NOTIFIER_WAITING);
    EXPECT_EQ(motion.Y(), 618);
}

TEST_F(Notifier, ShownAgainWhileSlidingOutJumpsBackAndStays) {
    motion.Show(QStringLiteral("one"), 500, 6000, 500);
    timers.RunUntil(motion, 6488 + 80); // ten steps out
    ASSERT_EQ(motion.State(), NOTIFIER_DISAPPEARING);
    // Ten steps of 2 pixels below the shown place: 618 + 20.
    ASSERT_EQ(motion.Y(), 638);
    surface.moves.clear();
    motion.Show(QStringLiteral("two"), 500, 6000, 500);
    EXPECT_EQ(motion.Y(), 618);
    // Back in a single move, without sliding in again.
    ASSERT_EQ(surface.moves.size(), 1u);
    EXPECT_EQ(surface.moves[0].y, 618);
    EXPECT_FALSE(timers.IsSet(NOTIFIER_TIMER_HIDE));
    EXPECT_EQ(timers.armed.at(NOTIFIER_TIMER_STAY).due, 6568 + 6000);
    // The state stays until the stay ends; then it slides out again.
    timers.RunUntil(motion, 6568 + 5999);
    // One millisecond before the new stay ends, the window stands fully shown although the state
    // still says it is sliding out.
    EXPECT_EQ(motion.State(), NOTIFIER_DISAPPEARING);
    EXPECT_EQ(motion.Y(), 618);
    timers.RunUntil(motion, 30000);
    EXPECT_EQ(motion.State(), NOTIFIER_IDLE);
    EXPECT_EQ(motion.Y(), 738);
}

TEST_F(Notifier, HideFromEveryStateStopsEverything) {
    // Just shown, sliding in, staying, and ten steps into sliding out.
    for (long at : {0L, 80L, 3000L, 6568L}) {
        FakeTimers t;
        FakeSurface s;
        s.clock = &t;
        CNotifierMotion m(s, t);
        m.SetSize(148, 120);
        m.Show(QStringLiteral("x"), 500, 6000, 500);
        t.RunUntil(m, at);
        m.Hide();
        EXPECT_EQ(m.State(), NOTIFIER_IDLE) << at;
        EXPECT_FALSE(s.visible) << at;
        EXPECT_TRUE(t.armed.empty()) << at;
    }
}

TEST_F(Notifier, ASkinUnderTwoPixelsStillSlides) {
    motion.SetSize(1, 1);
    motion.Show(QStringLiteral("x"), 500, 6000, 500);
    // One pixel halves to 0 steps in whole numbers, which cannot divide the time. The result is
    // the full 500 ms, as for a single step.
    EXPECT_EQ(motion.AppearStepMs(), 500);
    timers.RunUntil(motion, 20000);
    EXPECT_EQ(motion.State(), NOTIFIER_IDLE);
}

} // namespace
