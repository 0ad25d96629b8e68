#include "mediaengine/MediaClock.h"

#include "mediaengine/AudioDevice.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <ctime>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace mediaengine {

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::duration kFrame = std::chrono::milliseconds(kFrameMs);
// Further behind than this (the machine stalled), the missed packets are
// skipped instead of sent in a burst.
constexpr int64_t kMaxCatchUpFrames = 10;

// The clock sleeps on a futex rather than a condition variable: waking
// from a condition variable leaves its mutex marked contended, and the
// next unlock then costs a system call on every packet.
using ChangeCount = std::atomic<uint32_t>;
static_assert(sizeof(ChangeCount) == sizeof(uint32_t) && ChangeCount::is_always_lock_free);

// Sleeps until `changes` differs from `seen`, the deadline passes (none:
// no deadline) or a signal comes.
void WaitForChange(ChangeCount& changes, uint32_t seen, std::optional<Clock::time_point> deadline) {
    timespec at{};
    if (deadline) {
        // The steady clock is CLOCK_MONOTONIC, the futex's clock.
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               deadline->time_since_epoch())
                               .count();
        at.tv_sec = static_cast<time_t>(since / 1000000000);
        at.tv_nsec = static_cast<long>(since % 1000000000);
    }
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&changes), FUTEX_WAIT_BITSET_PRIVATE, seen,
            deadline ? &at : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void WakeAll(ChangeCount& changes) {
    changes.fetch_add(1);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&changes), FUTEX_WAKE_PRIVATE, INT_MAX,
            nullptr, nullptr, 0);
}

struct Entry {
    int64_t next = 0; // the first grid frame not yet moved
    int64_t perPacket = 1;
    std::chrono::microseconds lead{0}; // before the join, in the first tick
    MediaClock::Tick tick;
};

class Pacer {
  public:
    static Pacer& Instance() {
        static Pacer pacer;
        return pacer;
    }

    Entry* Join(int framesPerPacket, MediaClock::Tick tick) {
        std::lock_guard life(lifecycle_);
        Entry* entry = nullptr;
        {
            std::lock_guard lock(mutex_);
            const int64_t per = std::max(1, framesPerPacket);
            const Clock::time_point now = Clock::now();
            const int64_t packetStart = FloorFrame(now) / per * per;
            const auto lead = std::chrono::duration_cast<std::chrono::microseconds>(
                now - (origin_ + packetStart * kFrame));
            entries_.push_back(Entry{packetStart, per, lead, std::move(tick)});
            entry = &entries_.back();
            stop_ = false;
        }
        if (!thread_.joinable()) {
            thread_ = std::thread(&Pacer::Run, this);
        }
        WakeAll(changes_);
        return entry;
    }

    void Leave(Entry* entry) {
        std::lock_guard life(lifecycle_);
        bool last = false;
        {
            std::lock_guard lock(mutex_);
            entries_.remove_if([entry](const Entry& e) { return &e == entry; });
            last = entries_.empty();
            stop_ = last;
        }
        WakeAll(changes_);
        if (last && thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    Pacer() : origin_(Clock::now()) {}
    ~Pacer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        WakeAll(changes_);
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    int64_t FloorFrame(Clock::time_point t) const { return (t - origin_) / kFrame; }
    static int64_t DueFrame(const Entry& e) { return e.next + e.perPacket - 1; }

    void Run() {
        // Named so that its wake-ups show apart from the sound system's.
        pthread_setname_np(pthread_self(), "media-clock");
        std::unique_lock lock(mutex_);
        while (!stop_) {
            int64_t due = INT64_MAX;
            for (const Entry& e : entries_) {
                due = std::min(due, DueFrame(e));
            }
            const uint32_t seen = changes_.load();
            lock.unlock();
            WaitForChange(changes_, seen,
                          due == INT64_MAX ? std::nullopt
                                           : std::optional(origin_ + due * kFrame));
            lock.lock();
            if (changes_.load() != seen) {
                continue; // a member came or went: look again
            }
            const int64_t now = FloorFrame(Clock::now());
            for (Entry& e : entries_) {
                if (DueFrame(e) > now) {
                    continue;
                }
                if (now - e.next >= kMaxCatchUpFrames) {
                    // Keep only the last due packet, on the member's own packet boundaries.
                    e.next += (now - DueFrame(e)) / e.perPacket * e.perPacket;
                    e.lead = {};
                }
                const int64_t frames = (now - e.next + 1) / e.perPacket * e.perPacket;
                const std::chrono::microseconds lead = std::exchange(e.lead, {});
                const int per = e.tick(static_cast<int>(frames), lead);
                e.next += frames;
                e.perPacket = std::max(1, per);
            }
        }
    }

    const Clock::time_point origin_; // grid frame g starts at origin_ + g * 20 ms
    std::mutex lifecycle_;           // orders starting and joining the thread
    std::mutex mutex_;               // held while members tick
    ChangeCount changes_{0};         // moves when a member comes or goes
    std::list<Entry> entries_;
    bool stop_ = false;
    std::thread thread_;
};

class Membership final : public MediaClock::Member {
  public:
    explicit Membership(Entry* entry) : entry_(entry) {}
    ~Membership() override { Pacer::Instance().Leave(entry_); }

  private:
    Entry* entry_;
};

} // namespace

std::unique_ptr<MediaClock::Member> MediaClock::Join(int framesPerPacket, Tick tick) {
    return std::make_unique<Membership>(Pacer::Instance().Join(framesPerPacket, std::move(tick)));
}

} // namespace mediaengine
