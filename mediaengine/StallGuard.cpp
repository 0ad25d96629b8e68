#include "mediaengine/StallGuard.h"

#include <algorithm>

namespace mediaengine {

namespace {
// A device silent this long counts as stalled; the clock looks this often.
constexpr int kWatchFrames = 500 / kFrameMs;
} // namespace

StallGuard::StallGuard(int rate, int packetMs, AudioSource* source, AudioSink* sink,
                       AudioClient& client, std::mutex& driving)
    : frameSamples_(static_cast<size_t>(rate / (1000 / kFrameMs))),
      framesPerPacket_(std::max(1, packetMs / kFrameMs)), source_(source), sink_(sink),
      client_(client), driving_(driving) {
    member_ = MediaClock::Join(
        kWatchFrames, [this](int frames, std::chrono::microseconds) { return Watch(frames); });
}

StallGuard::~StallGuard() {
    member_.reset();
}

// On the media clock: every half second while the device calls; every
// packet time, driving the channel, while it does not. One packet per tick
// even when the stall is found: the time the device lost is not made up in
// a burst.
int StallGuard::Watch(int frames) {
    const uint64_t seen = calls_.load(std::memory_order_relaxed);
    const bool called = seen != seenCalls_ || !looked_;
    seenCalls_ = seen;
    looked_ = true;
    if (called) {
        return kWatchFrames;
    }
    std::lock_guard lock(driving_);
    const size_t samples = static_cast<size_t>(std::min(frames, framesPerPacket_)) * frameSamples_;
    mic_.assign(samples, 0);
    speaker_.resize(samples);
    if (source_ != nullptr) {
        source_->Capture(mic_);
    }
    client_.OnAudio(mic_, speaker_);
    if (sink_ != nullptr) {
        sink_->Play(speaker_);
    }
    return framesPerPacket_;
}

} // namespace mediaengine
