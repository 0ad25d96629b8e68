// A device that stops calling back: the guard drives the channel once per
// packet time while the device is silent, never while the device drives
// it, and hands it back at the device's next call.
#include "mediaengine/StallGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace mediaengine::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 8000;
constexpr int kPacketMs = 60;
constexpr size_t kPacketSamples = kRate * kPacketMs / 1000;

class CountingClient final : public AudioClient {
  public:
    void OnAudio(std::span<const int16_t> mic, std::span<int16_t> speaker) override {
        if (inside_.exchange(true)) {
            overlapped = true;
        }
        if (mic.size() != speaker.size() || mic.size() % (kRate / 50) != 0) {
            badLength = true;
        }
        std::fill(speaker.begin(), speaker.end(), 0);
        if (std::this_thread::get_id() != device) {
            ++byGuard;
        }
        inside_ = false;
    }

    std::thread::id device = std::this_thread::get_id();
    std::atomic<int> byGuard{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> badLength{false};

  private:
    std::atomic<bool> inside_{false};
};

// The device's side: a call every packet time for `duration`, driving the
// channel when the guard does not.
void DeviceCalls(StallGuard& guard, std::mutex& driving, AudioClient& client,
                 std::chrono::milliseconds duration) {
    std::vector<int16_t> mic(kPacketSamples), speaker(kPacketSamples);
    const auto end = Clock::now() + duration;
    for (auto next = Clock::now(); next < end; next += std::chrono::milliseconds(kPacketMs)) {
        std::this_thread::sleep_until(next);
        guard.OnDeviceCall();
        if (std::unique_lock lock(driving, std::try_to_lock); lock.owns_lock()) {
            client.OnAudio(mic, speaker);
        }
    }
}

TEST(StallGuard, DrivesTheChannelOnlyWhileTheDeviceIsSilent) {
    std::mutex driving;
    CountingClient client;
    StallGuard guard(kRate, kPacketMs, nullptr, nullptr, client, driving);

    DeviceCalls(guard, driving, client, std::chrono::milliseconds(1200));
    EXPECT_EQ(client.byGuard.load(), 0) << "the guard drove a channel whose device calls";

    // Found within a second (two looks), then one packet per packet time.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const int duringStall = client.byGuard.load();
    EXPECT_GE(duringStall, (2000 - 1000) / kPacketMs / 2) << "voice stopped with the device";
    EXPECT_LE(duringStall, 2000 / kPacketMs + 1);

    DeviceCalls(guard, driving, client, std::chrono::milliseconds(1200));
    EXPECT_LE(client.byGuard.load() - duringStall, 1)
        << "the guard kept driving after the device came back";
    EXPECT_FALSE(client.overlapped.load()) << "guard and device drove the channel at once";
    EXPECT_FALSE(client.badLength.load());
}

} // namespace
} // namespace mediaengine::test
