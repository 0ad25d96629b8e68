// PortAudio devices: one mono 16-bit stream per source or sink, exchanging
// audio with the media thread through a short queue. The stream runs at the
// channel's rate when the device takes it, else at the device's own rate
// with resampling on our side.
#include "mediaengine/AudioDevice.h"
#include "mediaengine/Resampler.h"

#include "platform/AudioDevices.h"

#include <portaudio.h>

#include <algorithm>
#include <deque>
#include <mutex>

namespace mediaengine {

namespace {

constexpr double kQueueSeconds = 0.2; // older audio is dropped

PaDeviceIndex ResolveDevice(const std::string& name, bool input) {
    if (name.empty()) {
        return input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    }
    const int index = platform::FindAudioDevice(platform::ListAudioDevices(), name, input);
    return index < 0 ? paNoDevice : static_cast<PaDeviceIndex>(index);
}

// Marks a stream's use of the process's PortAudio session.
struct StreamUse {
    StreamUse() { platform::AudioStreamOpened(); }
    ~StreamUse() { platform::AudioStreamClosed(); }
    StreamUse(const StreamUse&) = delete;
    StreamUse& operator=(const StreamUse&) = delete;
};

// Queue between the PortAudio callback and the media thread. The callback
// never waits: when the lock is busy it plays silence or drops its buffer.
class SampleQueue {
  public:
    explicit SampleQueue(size_t limit) : limit_(limit) {}
    void Push(const int16_t* samples, size_t count, bool fromCallback) {
        std::unique_lock lock = Lock(fromCallback);
        if (!lock.owns_lock()) {
            return;
        }
        queue_.insert(queue_.end(), samples, samples + count);
        while (queue_.size() > limit_) {
            queue_.pop_front();
        }
    }
    // Pops up to `count` samples; the rest of `out` becomes silence.
    void Pop(int16_t* out, size_t count, bool fromCallback) {
        std::unique_lock lock = Lock(fromCallback);
        size_t take = 0;
        if (lock.owns_lock()) {
            take = std::min(count, queue_.size());
            std::copy_n(queue_.begin(), take, out);
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take));
        }
        std::fill(out + take, out + count, 0);
    }

  private:
    std::unique_lock<std::mutex> Lock(bool fromCallback) {
        if (fromCallback) {
            return std::unique_lock(mutex_, std::try_to_lock);
        }
        return std::unique_lock(mutex_);
    }

    std::mutex mutex_;
    std::deque<int16_t> queue_;
    size_t limit_;
};

class PaStream {
  public:
    bool Open(PaDeviceIndex device, bool input, int rate, std::string& error) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        if (info == nullptr) {
            error = "no such audio device";
            return false;
        }
        PaStreamParameters p{};
        p.device = device;
        p.channelCount = 1;
        p.sampleFormat = paInt16;
        p.suggestedLatency = input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
        streamRate_ = rate;
        if ((input ? Pa_IsFormatSupported(&p, nullptr, rate)
                   : Pa_IsFormatSupported(nullptr, &p, rate)) != paFormatIsSupported) {
            streamRate_ = static_cast<int>(info->defaultSampleRate);
        }
        queue_ = std::make_unique<SampleQueue>(static_cast<size_t>(kQueueSeconds * streamRate_));
        // One callback per 20 ms frame: the device's own wake-ups stay at the
        // channel's frame rate instead of one per few milliseconds.
        const auto frames = static_cast<unsigned long>(streamRate_ / 50);
        const PaError e = Pa_OpenStream(&stream_, input ? &p : nullptr, input ? nullptr : &p,
                                        streamRate_, frames, paClipOff, &PaStream::Callback, this);
        if (e != paNoError || Pa_StartStream(stream_) != paNoError) {
            error = Pa_GetErrorText(e);
            if (stream_ != nullptr) {
                Pa_CloseStream(stream_);
                stream_ = nullptr;
            }
            return false;
        }
        return true;
    }
    ~PaStream() {
        if (stream_ != nullptr) {
            Pa_StopStream(stream_);
            Pa_CloseStream(stream_);
        }
    }
    PaStream() = default;
    PaStream(const PaStream&) = delete;
    PaStream& operator=(const PaStream&) = delete;

    int streamRate() const { return streamRate_; }
    SampleQueue& queue() { return *queue_; }

  private:
    static int Callback(const void* in, void* out, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self) {
        auto* s = static_cast<PaStream*>(self);
        if (in != nullptr) {
            s->queue_->Push(static_cast<const int16_t*>(in), frames, true);
        }
        if (out != nullptr) {
            s->queue_->Pop(static_cast<int16_t*>(out), frames, true);
        }
        return paContinue;
    }

    StreamUse use_;
    ::PaStream* stream_ = nullptr;
    int streamRate_ = 0;
    std::unique_ptr<SampleQueue> queue_;
};

class PortAudioSource final : public AudioSource {
  public:
    PortAudioSource(std::unique_ptr<PaStream> stream, int rate)
        : stream_(std::move(stream)), toChannel_(stream_->streamRate(), rate), rate_(rate) {}
    void Capture(std::span<int16_t> frame) override {
        if (toChannel_.passthrough()) {
            stream_->queue().Pop(frame.data(), frame.size(), false);
            return;
        }
        const size_t wanted =
            frame.size() * static_cast<size_t>(stream_->streamRate()) / static_cast<size_t>(rate_);
        raw_.resize(wanted);
        stream_->queue().Pop(raw_.data(), wanted, false);
        converted_.clear();
        toChannel_.Process(raw_, converted_);
        converted_.resize(frame.size(), 0);
        std::copy(converted_.begin(), converted_.end(), frame.begin());
    }

  private:
    std::unique_ptr<PaStream> stream_;
    Resampler toChannel_;
    int rate_;
    std::vector<int16_t> raw_;
    std::vector<int16_t> converted_;
};

class PortAudioSink final : public AudioSink {
  public:
    PortAudioSink(std::unique_ptr<PaStream> stream, int rate)
        : stream_(std::move(stream)), toDevice_(rate, stream_->streamRate()) {}
    void Play(std::span<const int16_t> frame) override {
        converted_.clear();
        toDevice_.Process(frame, converted_);
        stream_->queue().Push(converted_.data(), converted_.size(), false);
    }

  private:
    std::unique_ptr<PaStream> stream_;
    Resampler toDevice_;
    std::vector<int16_t> converted_;
};

std::unique_ptr<PaStream> OpenStream(const std::string& name, bool input, int rate,
                                     std::string& error) {
    auto stream = std::make_unique<PaStream>();
    if (!platform::PortAudioReady()) {
        error = "PortAudio cannot be initialised";
        return nullptr;
    }
    const PaDeviceIndex device = ResolveDevice(name, input);
    if (device == paNoDevice) {
        error = "no audio device \"" + name + "\"";
        return nullptr;
    }
    if (!stream->Open(device, input, rate, error)) {
        return nullptr;
    }
    return stream;
}

} // namespace

bool PortAudioDeviceExists(const std::string& name, bool input) {
    if (name.empty()) {
        // The default device is resolved when a stream opens; PortAudio starts
        // now, in the background, so that neither this call nor the call start
        // waits for it.
        platform::WarmUpAudioDevices();
        return true;
    }
    return platform::FindAudioDevice(platform::ListAudioDevices(), name, input) >= 0;
}

std::unique_ptr<AudioSource> OpenPortAudioSource(const std::string& name, int rate,
                                                 std::string& error) {
    std::unique_ptr<PaStream> stream = OpenStream(name, true, rate, error);
    return stream ? std::make_unique<PortAudioSource>(std::move(stream), rate) : nullptr;
}

std::unique_ptr<AudioSink> OpenPortAudioSink(const std::string& name, int rate,
                                             std::string& error) {
    std::unique_ptr<PaStream> stream = OpenStream(name, false, rate, error);
    return stream ? std::make_unique<PortAudioSink>(std::move(stream), rate) : nullptr;
}

} // namespace mediaengine
