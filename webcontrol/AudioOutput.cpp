#include "webcontrol/AudioOutput.h"

#include "platform/AudioDevices.h"
#include "platform/PortAudioLibrary.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::string_view kNullDevice = "null:";
constexpr std::string_view kFileDevice = "file:";
constexpr auto kClockTick = std::chrono::milliseconds(10);

void PutLe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutLe32(std::uint8_t* p, std::uint32_t v) {
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

// A WAV file written as the sound is played; its sizes are filled in
// when it is closed.
class WaveWriter {
  public:
    bool Open(const std::string& path, const WaveFormat& format) {
        file_ = std::fopen(path.c_str(), "wb");
        format_ = format;
        return file_ != nullptr && WriteHeader();
    }
    void Write(const std::uint8_t* bytes, std::size_t length) {
        if (file_ != nullptr && dataBytes_ <= UINT32_MAX - 36 - length) {
            // Flushed at once: the file shows what has been played so far.
            std::fwrite(bytes, 1, length, file_);
            std::fflush(file_);
            dataBytes_ += static_cast<std::uint32_t>(length);
        }
    }
    ~WaveWriter() {
        if (file_ != nullptr) {
            std::fseek(file_, 0, SEEK_SET);
            WriteHeader();
            std::fclose(file_);
        }
    }

  private:
    bool WriteHeader() {
        const WaveFormat& f = format_;
        const auto frameBytes = static_cast<std::uint32_t>(f.FrameBytes());
        std::uint8_t h[44];
        std::memcpy(h, "RIFF", 4);
        PutLe32(h + 4, 36 + dataBytes_);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        PutLe32(h + 16, 16);
        PutLe16(h + 20, f.sampleType == SampleType::Float32 ? 3 : 1);
        PutLe16(h + 22, f.channels);
        PutLe32(h + 24, f.samplesPerSec);
        PutLe32(h + 28, f.samplesPerSec * frameBytes);
        PutLe16(h + 32, frameBytes);
        PutLe16(h + 34, f.bitsPerSample);
        std::memcpy(h + 36, "data", 4);
        PutLe32(h + 40, dataBytes_);
        return std::fwrite(h, 1, sizeof h, file_) == sizeof h;
    }

    std::FILE* file_ = nullptr;
    WaveFormat format_;
    std::uint32_t dataBytes_ = 0;
};

// "null:" and "file:": a thread renders what a card would have played by
// now, every few milliseconds.
class ClockedOutput final : public AudioOutput {
  public:
    ClockedOutput(const WaveFormat& format, RenderFn render, std::unique_ptr<WaveWriter> writer)
        : format_(format), render_(std::move(render)), writer_(std::move(writer)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~ClockedOutput() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

  private:
    void Run() {
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t played = 0;
        bool ended = false;
        std::vector<std::uint8_t> buffer;
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            wake_.wait_for(lock, kClockTick);
            if (stopping_ || ended) {
                continue;
            }
            const auto elapsed = std::chrono::steady_clock::now() - start;
            const auto due = static_cast<std::uint64_t>(
                std::chrono::duration<double>(elapsed).count() * format_.samplesPerSec);
            const std::size_t frames = static_cast<std::size_t>(due - played);
            buffer.resize(frames * format_.FrameBytes());
            const std::size_t filled = render_(buffer.data(), frames);
            if (writer_ != nullptr) {
                writer_->Write(buffer.data(), filled * format_.FrameBytes());
            }
            played = due;
            ended = filled < frames;
        }
    }

    const WaveFormat format_;
    const RenderFn render_;
    std::unique_ptr<WaveWriter> writer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

PaSampleFormat PortAudioFormat(SampleType type) {
    switch (type) {
    case SampleType::UInt8:
        return paUInt8;
    case SampleType::Int16:
        return paInt16;
    case SampleType::Int24:
        return paInt24;
    case SampleType::Int32:
        return paInt32;
    case SampleType::Float32:
        return paFloat32;
    }
    return paInt16;
}

class PortAudioOutput final : public AudioOutput {
  public:
    // index: -1 (the default output) or a device index.
    bool Open(int index, const WaveFormat& format, RenderFn render, std::string& error) {
        if (!session_.Ready()) {
            error = "PortAudio cannot be initialised";
            return false;
        }
        const PaDeviceIndex device =
            index == -1 ? platform::PortAudio().getDefaultOutputDevice() : index;
        const PaDeviceInfo* info =
            device == paNoDevice ? nullptr : platform::PortAudio().getDeviceInfo(device);
        if (info == nullptr || info->maxOutputChannels < 1) {
            error = "no such output device";
            return false;
        }
        render_ = std::move(render);
        frameBytes_ = format.FrameBytes();
        PaStreamParameters p{};
        p.device = device;
        p.channelCount = format.channels;
        p.sampleFormat = PortAudioFormat(format.sampleType);
        p.suggestedLatency = info->defaultHighOutputLatency;
        PaError e = platform::PortAudio().openStream(&stream_, nullptr, &p, format.samplesPerSec,
                                                     paFramesPerBufferUnspecified, paClipOff,
                                                     &Callback, this);
        if (e == paNoError) {
            e = platform::PortAudio().startStream(stream_);
        }
        if (e != paNoError) {
            error = platform::PortAudio().getErrorText(e);
            return false;
        }
        return true;
    }
    ~PortAudioOutput() override {
        if (stream_ != nullptr) {
            platform::PortAudio().abortStream(stream_);
            platform::PortAudio().closeStream(stream_);
        }
    }

  private:
    static int Callback(const void*, void* out, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self) {
        auto* s = static_cast<PortAudioOutput*>(self);
        auto* bytes = static_cast<std::uint8_t*>(out);
        const std::size_t filled = s->render_(bytes, frames);
        if (filled < frames) {
            std::memset(bytes + filled * s->frameBytes_, 0, (frames - filled) * s->frameBytes_);
            return paComplete;
        }
        return paContinue;
    }

    platform::PortAudioUse session_; // outlives the stream
    PaStream* stream_ = nullptr;
    RenderFn render_;
    std::size_t frameBytes_ = 0;
};

// The speaker half of "file:<mic>|<speaker>"; "" discards the sound.
std::string SpeakerPath(const std::string& name) {
    const std::size_t bar = name.find('|', kFileDevice.size());
    return bar == std::string::npos ? std::string() : name.substr(bar + 1);
}

} // namespace

bool IsOwnAudioDeviceName(const std::string& name) {
    return name == kNullDevice || name.starts_with(kFileDevice);
}

std::unique_ptr<AudioOutput> OpenAudioOutput(const std::string& name, int index,
                                             const WaveFormat& format, RenderFn render,
                                             std::string& error) {
    if (IsOwnAudioDeviceName(name)) {
        std::unique_ptr<WaveWriter> writer;
        const std::string path = name == kNullDevice ? std::string() : SpeakerPath(name);
        if (!path.empty()) {
            writer = std::make_unique<WaveWriter>();
            if (!writer->Open(path, format)) {
                error = "cannot write " + path;
                return nullptr;
            }
        }
        return std::make_unique<ClockedOutput>(format, std::move(render), std::move(writer));
    }
    if (index < -1) {
        // Names no device: PortAudio is not even started for it.
        error = "no such output device";
        return nullptr;
    }
    auto output = std::make_unique<PortAudioOutput>();
    if (!output->Open(index, format, std::move(render), error)) {
        return nullptr;
    }
    return output;
}
