// The sound window's and the recorder's view of the sound system: the
// program's one device list (platform/AudioDevices.h, the same index and
// name everywhere), format queries, and output and input streams over
// caller-owned sample buffers. The real backend is PortAudio
// (PortAudioBackend.h); tests use a fake.
//
// Threads: every call from the UI thread. Completions ("done", "full") are
// always delivered later on the UI thread, never inside the call that
// started or reset the stream, and never after the stream object is gone.
#pragma once

#include "platform/AudioDevices.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

// PCM: block alignment channels x bits / 8, byte rate rate x alignment.
struct PcmFormat {
    int channels = 1;
    int rate = 8000;
    int bits = 16;
    int BlockAlign() const { return channels * bits / 8; }
    bool operator==(const PcmFormat&) const = default;
};

// Results keep the numbers of the wave functions where callers tell them
// apart: 0 success, 8 format not supported, 32 device in use. Other
// failures are the sound system's own (negative) error numbers.
inline constexpr int kAudioOk = 0;
inline constexpr int kAudioNotSupported = 8;
inline constexpr int kAudioDeviceInUse = 32;

// Input capability bits, one per standard format (the wave-in values).
enum WaveFormatCap : std::uint32_t {
    WAVE_FORMAT_1M08 = 0x1,
    WAVE_FORMAT_1S08 = 0x2,
    WAVE_FORMAT_1M16 = 0x4,
    WAVE_FORMAT_1S16 = 0x8,
    WAVE_FORMAT_2M08 = 0x10,
    WAVE_FORMAT_2S08 = 0x20,
    WAVE_FORMAT_2M16 = 0x40,
    WAVE_FORMAT_2S16 = 0x80,
    WAVE_FORMAT_4M08 = 0x100,
    WAVE_FORMAT_4S08 = 0x200,
    WAVE_FORMAT_4M16 = 0x400,
    WAVE_FORMAT_4S16 = 0x800,
};

class IAudioStream {
  public:
    // Closes the stream at once; no completion follows.
    virtual ~IAudioStream() = default;
    // Input only: the buffer to record into (it must outlive the stream),
    // checked and queued. 0 or an error number.
    virtual int PrepareBuffer(std::span<std::uint8_t> buffer) = 0;
    virtual int AddBuffer() = 0;
    // Starts an input stream (output streams start when opened).
    virtual int Start() = 0;
    // Stops the sound at once; the completion still follows.
    virtual void Reset() = 0;
    // Bytes recorded so far (input) or played (output).
    virtual std::size_t BytesDone() const = 0;
};

class IAudioBackend {
  public:
    virtual ~IAudioBackend() = default;
    virtual std::vector<platform::AudioDeviceInfo> Devices() = 0;
    // Reads the program's device list again (platform::RefreshAudioDevices),
    // so that a device added or removed since shows in Devices() and in
    // every other user of the list.
    virtual void RefreshDevices() = 0;
    // False when the output device cannot be asked at all; else supported
    // tells whether it plays the format.
    virtual bool QueryOutputFormat(int device, const PcmFormat& format, bool& supported) = 0;
    // Whether the input device can be asked for its formats at all (it
    // exists and records).
    virtual bool HasInput(int device) = 0;
    // The WaveFormatCap bits of an input device; false when it cannot be
    // asked. Slow on some systems (each format is tried).
    virtual bool QueryInputCaps(int device, std::uint32_t& caps) = 0;
    // Plays samples (not copied: they must outlive the stream) once or in
    // an endless loop. done (may be empty) runs after the end or a Reset.
    virtual int OpenOutput(int device, const PcmFormat& format,
                           std::span<const std::uint8_t> samples, bool loop,
                           std::function<void()> done, std::unique_ptr<IAudioStream>& stream) = 0;
    // Opens an input; full runs when the prepared buffer is full or after
    // a Reset.
    virtual int OpenInput(int device, const PcmFormat& format, std::function<void()> full,
                          std::unique_ptr<IAudioStream>& stream) = 0;
};
