// The library's own devices ("null:", "file:...") paced by the media clock:
// at each tick the source captures the frames, the channel moves them, the
// sink plays what the channel gives back.
#include "mediaengine/AudioDevice.h"
#include "mediaengine/MediaClock.h"

#include <algorithm>
#include <vector>

namespace mediaengine {

namespace {

class LibraryDevice final : public AudioDevice {
  public:
    LibraryDevice(std::unique_ptr<AudioSource> source, std::unique_ptr<AudioSink> sink, int rate,
                  int packetMs, AudioClient& client)
        : source_(std::move(source)), sink_(std::move(sink)),
          frameSamples_(static_cast<size_t>(rate / (1000 / kFrameMs))),
          framesPerPacket_(std::max(1, packetMs / kFrameMs)), rate_(rate), client_(client) {
        member_ =
            MediaClock::Join(framesPerPacket_, [this](int frames, std::chrono::microseconds lead) {
                Move(frames, lead);
                return framesPerPacket_;
            });
    }
    ~LibraryDevice() override { member_.reset(); }
    LibraryDevice(const LibraryDevice&) = delete;
    LibraryDevice& operator=(const LibraryDevice&) = delete;

  private:
    // The time before the device started is silence to the channel, and
    // what it plays for it is not the device's to play: the files start
    // when the channel does.
    void Move(int frames, std::chrono::microseconds lead) {
        const size_t samples = static_cast<size_t>(frames) * frameSamples_;
        const size_t before =
            std::min(samples, static_cast<size_t>(lead.count() * rate_ / 1000000));
        mic_.resize(samples);
        speaker_.resize(samples);
        std::fill_n(mic_.begin(), before, 0);
        source_->Capture(std::span(mic_).subspan(before));
        client_.OnAudio(mic_, speaker_);
        sink_->Play(std::span<const int16_t>(speaker_).subspan(before));
    }

    std::unique_ptr<AudioSource> source_;
    std::unique_ptr<AudioSink> sink_;
    const size_t frameSamples_;
    const int framesPerPacket_;
    const int64_t rate_;
    AudioClient& client_;
    std::vector<int16_t> mic_;
    std::vector<int16_t> speaker_;
    std::unique_ptr<MediaClock::Member> member_; // last: leaves the clock first
};

} // namespace

std::unique_ptr<AudioDevice> OpenLibraryDevice(std::unique_ptr<AudioSource> source,
                                               std::unique_ptr<AudioSink> sink, int rate,
                                               int packetMs, AudioClient& client) {
    return std::make_unique<LibraryDevice>(std::move(source), std::move(sink), rate, packetMs,
                                           client);
}

} // namespace mediaengine
