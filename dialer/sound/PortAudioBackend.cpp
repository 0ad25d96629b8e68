/*
 * Asks PortAudio about devices and runs one stream per sound behind the backend interface. A query
 * or open first takes a session and checks the device index, then fills the stream parameters and
 * maps PortAudio's answer. Output streams start as part of opening; input streams wait for
 * PrepareBuffer, AddBuffer and Start, in that order. While a stream runs, its callback copies
 * bytes between PortAudio and the caller's memory and moves an atomic cursor. When it ends, the
 * completion is posted to the UI thread and runs there only if the stream object still exists.
 */
#include "dialer/sound/PortAudioBackend.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/PortAudioLibrary.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

namespace {

// Three different refusals become kAudioNotSupported, the result on which the recorder goes on to
// another format. Errors without a case keep PortAudio's negative numbers, so they cannot be
// mistaken for the positive wave numbers.
int WaveResult(PaError error) {
    switch (error) {
    case paNoError:
        return kAudioOk;
    case paInvalidSampleRate:
    case paSampleFormatNotSupported:
    case paInvalidChannelCount:
        return kAudioNotSupported;
    case paDeviceUnavailable:
        return kAudioDeviceInUse;
    default:
        return error;
    }
}

// A bit depth other than 8 is treated as 16-bit. The latency is the device's own low default for
// the direction asked, or 0.05 seconds when PortAudio has no information on the device.
PaStreamParameters Parameters(int device, const PcmFormat& format, bool input) {
    PaStreamParameters p{};
    p.device = device;
    p.channelCount = format.channels;
    p.sampleFormat = format.bits == 8 ? paUInt8 : paInt16;
    const PaDeviceInfo* info = platform::PortAudio().getDeviceInfo(device);
    p.suggestedLatency =
        info ? (input ? info->defaultLowInputLatency : info->defaultLowOutputLatency) : 0.05;
    return p;
}

// The PortAudio session held while one device is asked or played on. A
// negative index names no device and never starts PortAudio.
class DeviceUse {
  public:
    explicit DeviceUse(int device) : device_(device) {
        if (device >= 0)
            session_.emplace();
    }
    // The device is in PortAudio's list.
    bool Valid() const {
        // The order matters: without a session no PortAudio function is called, and an error from
        // getDeviceCount is negative, so the comparison then fails for a non-negative index.
        return session_ && session_->Ready() && device_ < platform::PortAudio().getDeviceCount() &&
               platform::PortAudio().getDeviceInfo(device_);
    }
    // Valid devices only.
    const PaDeviceInfo& Info() const { return *platform::PortAudio().getDeviceInfo(device_); }

  private:
    int device_;
    std::optional<platform::PortAudioUse> session_;
};

// One PortAudio stream, holding the PortAudio session while it lives. The
// callback thread touches only the sample cursor; everything else stays on
// the UI thread. The shared token tells a queued completion whether its
// stream still exists.
class CPaStream final : public IAudioStream {
  public:
    CPaStream(int device, std::function<void(std::function<void()>)> post,
              std::function<void()> done, int blockAlign)
        : device_(device), post_(std::move(post)), done_(std::move(done)), blockAlign_(blockAlign) {
    }
    // The stream is aborted and closed while the members its callbacks use are still there.
    // Aborting may itself post a completion; as the token is dropped here, that completion does
    // nothing when its turn comes.
    ~CPaStream() override {
        if (stream_) {
            platform::PortAudio().abortStream(stream_);
            platform::PortAudio().closeStream(stream_);
        }
        alive_.reset();
    }

    // The samples are not copied. The caller must keep them alive and unchanged for as long as the
    // stream exists, because the callback thread reads them in place.
    PaError OpenOutput(const PaStreamParameters& params, double rate,
                       std::span<const std::uint8_t> samples, bool loop) {
        playback_ = samples;
        loop_ = loop;
        return Open(nullptr, &params, rate, &CPaStream::PlayCallback);
    }
    PaError OpenInput(const PaStreamParameters& params, double rate) {
        return Open(&params, nullptr, rate, &CPaStream::RecordCallback);
    }
    // Returns the raw PortAudio error, unlike Start, so that the backend's OpenOutput maps open
    // and start errors in one place.
    PaError StartNow() { return platform::PortAudio().startStream(stream_); }
    bool DeviceValid() const { return device_.Valid(); }

    int PrepareBuffer(std::span<std::uint8_t> buffer) override {
        if (buffer.empty())
            return paBufferTooSmall;
        pending_ = buffer;
        return kAudioOk;
    }
    // Makes the prepared buffer the one that RecordCallback fills. It must come before Start: with
    // no buffer added, the first callback finds no room and completes the stream at once.
    int AddBuffer() override {
        if (pending_.empty())
            return paBufferTooSmall;
        record_ = pending_;
        return kAudioOk;
    }
    int Start() override { return WaveResult(platform::PortAudio().startStream(stream_)); }
    // Aborting an active stream leads to the finished callback, which raises the completion. An
    // inactive stream may get no such callback any more, so the completion is raised directly;
    // Finished sorts out the case where both happen.
    void Reset() override {
        if (platform::PortAudio().isStreamActive(stream_) == 1)
            platform::PortAudio().abortStream(stream_);
        else
            Finished();
    }
    std::size_t BytesDone() const override { return cursor_.load(); }

  private:
    PaError Open(const PaStreamParameters* in, const PaStreamParameters* out, double rate,
                 PaStreamCallback* callback) {
        // The frame count is left to PortAudio and may differ from one callback to the next, so
        // the callbacks work from the cursor and not from a fixed block size.
        PaError error = platform::PortAudio().openStream(
            &stream_, in, out, rate, paFramesPerBufferUnspecified, paClipOff, callback, this);
        if (error != paNoError) {
            // A null stream_ tells the destructor that there is nothing to abort or close.
            stream_ = nullptr;
            return error;
        }
        // PortAudio accepts this callback only while the stream is stopped, so it is set before
        // any start.
        platform::PortAudio().setStreamFinishedCallback(stream_, &CPaStream::FinishedCallback);
        return paNoError;
    }

    static int PlayCallback(const void*, void* output, unsigned long frames,
                            const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<CPaStream*>(user);
        auto* out = static_cast<std::uint8_t*>(output);
        std::size_t wanted = frames * static_cast<std::size_t>(self->blockAlign_);
        std::size_t at = self->cursor_.load();
        const std::size_t total = self->playback_.size();
        // With 1000 bytes in all, the cursor at 900 and 256 wanted, a loop copies 100, wraps to 0
        // and copies 156 more. Without looping it copies 100 and leaves 156 for silence. The test
        // on total keeps an empty looped sound from spinning here forever.
        while (wanted > 0 && total > 0) {
            if (at >= total) {
                if (!self->loop_)
                    break;
                at = 0;
            }
            const std::size_t n = std::min(wanted, total - at);
            std::memcpy(out, self->playback_.data() + at, n);
            out += n;
            at += n;
            wanted -= n;
        }
        self->cursor_.store(at);
        // Silence after the end: 0 for 16-bit, 128 for unsigned 8-bit.
        std::memset(out, self->blockAlign_ % 2 == 0 ? 0 : 128, wanted);
        // A sound that ends exactly with this block completes now, without a further silent block.
        // After paComplete PortAudio still plays what it was given before it raises the finished
        // callback.
        return wanted > 0 || (!self->loop_ && at >= total) ? paComplete : paContinue;
    }

    static int RecordCallback(const void* input, void*, unsigned long frames,
                              const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<CPaStream*>(user);
        const std::size_t at = self->cursor_.load();
        // Takes no more than the buffer has room for: at 900 of 1000 with 256 bytes offered, 100
        // are stored and the stream completes. If PortAudio passes no input, the cursor still
        // advances and those bytes keep their old content.
        const std::size_t n = std::min(frames * static_cast<std::size_t>(self->blockAlign_),
                                       self->record_.size() - at);
        if (input && n > 0)
            std::memcpy(self->record_.data() + at, input, n);
        self->cursor_.store(at + n);
        return at + n >= self->record_.size() ? paComplete : paContinue;
    }

    static void FinishedCallback(void* user) { static_cast<CPaStream*>(user)->Finished(); }

    // Once per stream, whether the sound ended, was reset, or both.
    void Finished() {
        // The exchange lets just one caller through, since the callback thread and Reset on the UI
        // thread may both arrive here. A stream without a completion, such as the ring, stops at
        // the first test.
        if (!done_ || completed_.exchange(true))
            return;
        std::weak_ptr<char> alive = alive_;
        // The queued call keeps its own copy, because the completion may destroy this stream while
        // it is running.
        std::function<void()> done = done_;
        post_([alive, done] {
            if (alive.lock())
                done();
        });
    }

    DeviceUse device_; // holds PortAudio; outlives the stream
    std::function<void(std::function<void()>)> post_;
    std::function<void()> done_;
    int blockAlign_;
    PaStream* stream_ = nullptr;
    std::span<const std::uint8_t> playback_;
    bool loop_ = false;
    std::span<std::uint8_t> pending_, record_;
    // Byte offset into the samples or the record buffer. It is atomic because BytesDone may read
    // it while the callback moves it.
    std::atomic<std::size_t> cursor_{0};
    std::atomic<bool> completed_{false};
    // Its value means nothing; only its lifetime counts.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

} // namespace

// The call is queued even when made on the UI thread itself, so f does not run inside the caller.
// Without a Qt application f is dropped.
void PostToUiThread(std::function<void()> f) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}

// The sound system starts with the first device use (a tone, the ring, the
// settings dialog), not with the window.
CPortAudioBackend::CPortAudioBackend(std::function<void(std::function<void()>)> post)
    : post_(std::move(post)) {}

std::vector<platform::AudioDeviceInfo> CPortAudioBackend::Devices() {
    return platform::ListAudioDevices();
}

void CPortAudioBackend::RefreshDevices() {
    platform::RefreshAudioDevices();
}

// False means that the device could not be asked, and supported is then left as it was. A device
// that answers no gives true with supported set to false.
bool CPortAudioBackend::QueryOutputFormat(int device, const PcmFormat& format, bool& supported) {
    const DeviceUse use(device);
    if (!use.Valid() || use.Info().maxOutputChannels < 1)
        return false;
    const PaStreamParameters out = Parameters(device, format, false);
    supported =
        platform::PortAudio().isFormatSupported(nullptr, &out, format.rate) == paFormatIsSupported;
    return true;
}

bool CPortAudioBackend::HasInput(int device) {
    const DeviceUse use(device);
    return use.Valid() && use.Info().maxInputChannels > 0;
}

bool CPortAudioBackend::QueryInputCaps(int device, std::uint32_t& caps) {
    const DeviceUse use(device);
    if (!use.Valid() || use.Info().maxInputChannels < 1)
        return false;
    struct Row {
        PcmFormat format;
        std::uint32_t cap;
    };
    static constexpr Row kRows[] = {
        {{1, 11025, 8}, WAVE_FORMAT_1M08},  {{2, 11025, 8}, WAVE_FORMAT_1S08},
        {{1, 11025, 16}, WAVE_FORMAT_1M16}, {{2, 11025, 16}, WAVE_FORMAT_1S16},
        {{1, 22050, 8}, WAVE_FORMAT_2M08},  {{2, 22050, 8}, WAVE_FORMAT_2S08},
        {{1, 22050, 16}, WAVE_FORMAT_2M16}, {{2, 22050, 16}, WAVE_FORMAT_2S16},
        {{1, 44100, 8}, WAVE_FORMAT_4M08},  {{2, 44100, 8}, WAVE_FORMAT_4S08},
        {{1, 44100, 16}, WAVE_FORMAT_4M16}, {{2, 44100, 16}, WAVE_FORMAT_4S16},
    };
    caps = 0;
    // Each row costs a separate PortAudio query, which makes this slow on some systems; callers
    // should ask only when they need the answer.
    for (const Row& row : kRows) {
        const PaStreamParameters in = Parameters(device, row.format, true);
        if (platform::PortAudio().isFormatSupported(&in, nullptr, row.format.rate) ==
            paFormatIsSupported)
            caps |= row.cap;
    }
    return true;
}

int CPortAudioBackend::OpenOutput(int device, const PcmFormat& format,
                                  std::span<const std::uint8_t> samples, bool loop,
                                  std::function<void()> done,
                                  std::unique_ptr<IAudioStream>& stream) {
    // Closes the caller's previous stream first, which frees its device and voids any completion
    // still queued for it.
    stream.reset();
    auto s = std::make_unique<CPaStream>(device, post_, std::move(done), format.BlockAlign());
    if (!s->DeviceValid())
        return paInvalidDevice;
    PaError error = s->OpenOutput(Parameters(device, format, false), format.rate, samples, loop);
    if (error == paNoError)
        error = s->StartNow();
    if (error != paNoError)
        return WaveResult(error);
    // Handed over only once it is running; on the failures above the caller's pointer stays empty
    // and the local stream closes itself. Even a very short sound cannot complete before this
    // line, as its completion waits in the UI queue.
    stream = std::move(s);
    return kAudioOk;
}

// Opens without starting, so that the caller can add a buffer first. The full callback is raised
// when the stream ends for whatever reason, a Reset included.
int CPortAudioBackend::OpenInput(int device, const PcmFormat& format, std::function<void()> full,
                                 std::unique_ptr<IAudioStream>& stream) {
    stream.reset();
    auto s = std::make_unique<CPaStream>(device, post_, std::move(full), format.BlockAlign());
    if (!s->DeviceValid())
        return paInvalidDevice;
    if (PaError error = s->OpenInput(Parameters(device, format, true), format.rate);
        error != paNoError)
        return WaveResult(error);
    stream = std::move(s);
    return kAudioOk;
}
