#include "mediaengine/MediaClock.h"

#include "mediaengine/AudioDevice.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

namespace mediaengine {

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::duration kFrame = std::chrono::milliseconds(kFrameMs);
// Further behind than this (the machine stalled), the missed packets are
// skipped instead of sent in a burst.
constexpr int64_t kMaxCatchUpFrames = 10;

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
        changed_.notify_one();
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
        changed_.notify_one();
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
        changed_.notify_one();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    int64_t FloorFrame(Clock::time_point t) const { return (t - origin_) / kFrame; }
    static int64_t DueFrame(const Entry& e) { return e.next + e.perPacket - 1; }

    void Run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            int64_t due = INT64_MAX;
            for (const Entry& e : entries_) {
                due = std::min(due, DueFrame(e));
            }
            if (due == INT64_MAX) {
                changed_.wait(lock);
                continue;
            }
            if (changed_.wait_until(lock, origin_ + due * kFrame) == std::cv_status::no_timeout) {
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
    std::condition_variable changed_;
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
