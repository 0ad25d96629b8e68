// PortAudio devices: one mono 16-bit stream whose buffer is the packet
// time drives the channel from its callback. Streams run at the channel's
// rate when the device takes it, else at the device's own rate with
// resampling on our side. When
// the stream stops calling back, a StallGuard drives the channel instead.
#include "mediaengine/AudioDevice.h"
#include "mediaengine/Resampler.h"
#include "mediaengine/StallGuard.h"

#include "platform/AudioDevices.h"
#include "platform/PortAudioLibrary.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

namespace mediaengine {

namespace {

PaDeviceIndex ResolveDevice(const std::string& name, bool input) {
    if (name.empty()) {
        return input ? platform::PortAudio().getDefaultInputDevice()
                     : platform::PortAudio().getDefaultOutputDevice();
    }
    const int index = platform::FindAudioDevice(platform::ListAudioDevices(), name, input);
    return index < 0 ? paNoDevice : static_cast<PaDeviceIndex>(index);
}

std::optional<PaStreamParameters> StreamSide(const std::string* name, bool input,
                                             std::string& error) {
    if (name == nullptr) {
        return std::nullopt;
    }
    const PaDeviceIndex device = ResolveDevice(*name, input);
    const PaDeviceInfo* info =
        device == paNoDevice ? nullptr : platform::PortAudio().getDeviceInfo(device);
    if (info == nullptr) {
        error = "no audio device \"" + *name + "\"";
        return std::nullopt;
    }
    PaStreamParameters p{};
    p.device = device;
    p.channelCount = 1;
    p.sampleFormat = paInt16;
    p.suggestedLatency = input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
    return p;
}

// Moves `count` samples from the front of `fifo` to `out`, silence where
// it runs short.
void TakeFront(std::vector<int16_t>& fifo, int16_t* out, size_t count) {
    const size_t take = std::min(count, fifo.size());
    std::copy_n(fifo.begin(), take, out);
    std::fill(out + take, out + count, 0);
    fifo.erase(fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t>(take));
}

// One PortAudio stream at the channel's rate when the device takes it, else
// at the device's own; with a callback, or for blocking reads. Opened, then
// started once the owner has built what the callback reads.
class Stream {
  public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() {
        if (stream_ != nullptr) {
            platform::PortAudio().stopStream(stream_);
            platform::PortAudio().closeStream(stream_);
        }
    }

    bool Open(const PaStreamParameters& p, bool input, int channelRate, int packetMs,
              PaStreamCallback* callback, void* context, std::string& error) {
        const PaStreamParameters* in = input ? &p : nullptr;
        const PaStreamParameters* out = input ? nullptr : &p;
        rate_ = channelRate;
        if (platform::PortAudio().isFormatSupported(in, out, rate_) != paFormatIsSupported) {
            rate_ =
                static_cast<int>(platform::PortAudio().getDeviceInfo(p.device)->defaultSampleRate);
        }
        const auto frames = static_cast<unsigned long>(rate_ * packetMs / 1000);
        return Check(platform::PortAudio().openStream(&stream_, in, out, rate_, frames, paClipOff,
                                                      callback, context),
                     error);
    }

    // After Open, once everything the callback reads is built.
    bool Start(std::string& error) {
        return Check(platform::PortAudio().startStream(stream_), error);
    }

    int rate() const { return rate_; }
    ::PaStream* get() const { return stream_; }

  private:
    // A stream that failed to open or start is closed at once.
    bool Check(PaError e, std::string& error) {
        if (e == paNoError) {
            return true;
        }
        error = platform::PortAudio().getErrorText(e);
        if (stream_ != nullptr) {
            platform::PortAudio().closeStream(stream_);
            stream_ = nullptr;
        }
        return false;
    }

    ::PaStream* stream_ = nullptr;
    int rate_ = 0;
};

// The output stream drives the channel (an output's pace is the steadier:
// a capture stream may deliver in bursts); the input then is read, without
// waiting, from the output's callback, so it adds no thread. With only a
// PortAudio input, the input stream drives.
class PortAudioDevice final : public AudioDevice {
  public:
    PortAudioDevice(PortAudioSides sides, int rate, int packetMs, AudioClient& client)
        : source_(std::move(sides.source)), sink_(std::move(sides.sink)), rate_(rate),
          packetMs_(packetMs),
          packetSamples_(static_cast<size_t>(rate) * static_cast<size_t>(packetMs) / 1000),
          client_(client) {}

    ~PortAudioDevice() override {
        driver_.reset(); // no callback after this
        guard_.reset();
        capture_.reset();
    }
    PortAudioDevice(const PortAudioDevice&) = delete;
    PortAudioDevice& operator=(const PortAudioDevice&) = delete;

    bool Open(const std::string* input, const std::string* output, std::string& error) {
        if (!use_.Ready()) {
            error = "PortAudio cannot be initialised";
            return false;
        }
        const std::optional<PaStreamParameters> in = StreamSide(input, true, error);
        const std::optional<PaStreamParameters> out = StreamSide(output, false, error);
        if ((input != nullptr && !in) || (output != nullptr && !out)) {
            return false;
        }
        // Watching from before the first callback: a device that never calls
        // back is a stalled one.
        guard_ = std::make_unique<StallGuard>(rate_, packetMs_, source_.get(), sink_.get(), client_,
                                              driving_);
        if (in && out) {
            capture_ = std::make_unique<Stream>();
            if (!capture_->Open(*in, true, rate_, packetMs_, nullptr, nullptr, error)) {
                return false;
            }
        }
        driver_ = std::make_unique<Stream>();
        if (!driver_->Open(out ? *out : *in, !out, rate_, packetMs_, &PortAudioDevice::Callback,
                           this, error)) {
            return false;
        }
        // Everything the callback reads is built before the first stream
        // starts: its first call may come before Start returns.
        if (capture_) {
            micToChannel_.emplace(capture_->rate(), rate_);
        } else if (!out) {
            micToChannel_.emplace(driver_->rate(), rate_);
        }
        if (out) {
            channelToSpeaker_.emplace(rate_, driver_->rate());
        }
        return (!capture_ || capture_->Start(error)) && driver_->Start(error);
    }

  private:
    static int Callback(const void* in, void* out, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self) {
        static_cast<PortAudioDevice*>(self)->OnStream(static_cast<const int16_t*>(in),
                                                      static_cast<int16_t*>(out), frames);
        return paContinue;
    }

    // The callback never waits: while the guard drives the channel it plays
    // silence.
    void OnStream(const int16_t* in, int16_t* out, size_t frames) {
        if (!named_) {
            // The stream's own thread, named so that its wake-ups show apart
            // from those of the sound system's threads.
            pthread_setname_np(pthread_self(), "sound-device");
            named_ = true;
        }
        guard_->OnDeviceCall();
        std::unique_lock lock(driving_, std::try_to_lock);
        if (!lock.owns_lock()) {
            if (out != nullptr) {
                std::fill_n(out, frames, 0);
            }
            return;
        }
        mic_.resize(packetSamples_);
        if (in != nullptr) {
            micToChannel_->Process(std::span(in, frames), micFifo_);
            TakeFront(micFifo_, mic_.data(), packetSamples_);
        } else if (capture_) {
            ReadCapture();
            TakeFront(micFifo_, mic_.data(), packetSamples_);
        } else {
            source_->Capture(mic_);
        }
        Drive();
        if (out != nullptr) {
            channelToSpeaker_->Process(speaker_, speakerFifo_);
            TakeFront(speakerFifo_, out, frames);
            if (speakerFifo_.size() > frames) {
                speakerFifo_.clear(); // the rates' drift never builds up delay
            }
        }
    }

    // Takes what the capture stream holds, keeping at most two packets' worth
    // so that a capture running ahead of the output adds no delay.
    void ReadCapture() {
        const long available = platform::PortAudio().getStreamReadAvailable(capture_->get());
        if (available <= 0) {
            return;
        }
        captured_.resize(static_cast<size_t>(available));
        const PaError e =
            platform::PortAudio().readStream(capture_->get(), captured_.data(), captured_.size());
        if (e != paNoError && e != paInputOverflowed) {
            return;
        }
        micToChannel_->Process(captured_, micFifo_);
        if (micFifo_.size() > 2 * packetSamples_) {
            micFifo_.erase(micFifo_.begin(),
                           micFifo_.end() - static_cast<std::ptrdiff_t>(2 * packetSamples_));
        }
    }

    // With driving_ held: the channel moves mic_ and fills speaker_; a
    // library sink plays it at once.
    void Drive() {
        speaker_.resize(mic_.size());
        client_.OnAudio(mic_, speaker_);
        if (sink_) {
            sink_->Play(speaker_);
        }
    }

    platform::PortAudioUse use_;          // held for the stream's whole life
    std::unique_ptr<AudioSource> source_; // set when the input is a library device
    std::unique_ptr<AudioSink> sink_;     // set when the output is a library device
    const int rate_;
    const int packetMs_;
    const size_t packetSamples_;
    AudioClient& client_;
    std::unique_ptr<Stream> capture_; // read from the driver's callback
    std::unique_ptr<Stream> driver_;
    std::optional<Resampler> micToChannel_;
    std::optional<Resampler> channelToSpeaker_;
    std::mutex driving_; // held by whichever of the stream and the guard drives the channel
    std::vector<int16_t> captured_;
    std::vector<int16_t> micFifo_;
    std::vector<int16_t> speakerFifo_;
    std::vector<int16_t> mic_;
    std::vector<int16_t> speaker_;
    std::unique_ptr<StallGuard> guard_;
    bool named_ = false; // the callback's thread
};

} // namespace

bool PortAudioDeviceExists(const std::string& name, bool input) {
    if (name.empty()) {
        // The default device is resolved when a stream opens; choosing it
        // leaves the sound system closed until a call needs it.
        return true;
    }
    return platform::FindAudioDevice(platform::ListAudioDevices(), name, input) >= 0;
}

std::unique_ptr<AudioDevice> OpenPortAudioDevice(PortAudioSides sides, int rate, int packetMs,
                                                 AudioClient& client, std::string& error) {
    const std::string* input = sides.input;
    const std::string* output = sides.output;
    auto device = std::make_unique<PortAudioDevice>(std::move(sides), rate, packetMs, client);
    if (!device->Open(input, output, error)) {
        return nullptr;
    }
    return device;
}

} // namespace mediaengine
