// Keeps a channel moving when the device that drives it stops calling back
// (a sound card that stalls or goes away): the media clock looks every
// half second whether the device called back since; while it has not, the
// clock drives the channel itself once per packet time, with silence for
// the microphone (or the library source's audio) and the speaker's audio
// dropped (or played into the library sink). The first device call after a
// stall hands the channel back. The device and the guard never drive the
// channel at once: both hold `driving` while they do, and the device only
// tries to take it.
#pragma once

#include "mediaengine/AudioDevice.h"
#include "mediaengine/MediaClock.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace mediaengine {

class StallGuard {
  public:
    StallGuard(int rate, int packetMs, AudioSource* source, AudioSink* sink, AudioClient& client,
               std::mutex& driving);
    ~StallGuard(); // when it returns, the guard is not driving and never will
    StallGuard(const StallGuard&) = delete;
    StallGuard& operator=(const StallGuard&) = delete;

    // The device calls this at each of its calls, even when it cannot drive.
    void OnDeviceCall() { calls_.fetch_add(1, std::memory_order_relaxed); }

  private:
    int Watch(int frames);

    const size_t frameSamples_;
    const int framesPerPacket_;
    AudioSource* source_;
    AudioSink* sink_;
    AudioClient& client_;
    std::mutex& driving_;
    std::atomic<uint64_t> calls_{0};
    uint64_t seenCalls_ = 0; // the clock's own
    bool looked_ = false;    // the clock has looked once
    std::vector<int16_t> mic_;
    std::vector<int16_t> speaker_;
    std::unique_ptr<MediaClock::Member> member_;
};

} // namespace mediaengine
