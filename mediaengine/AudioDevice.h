// Where a channel's audio comes from and goes to, and what sets its pace.
// A running channel owns one AudioDevice; the device drives the channel:
// once per packet time it calls the channel's AudioClient with what the
// microphone captured and a buffer for the speaker, from its own thread (a
// PortAudio callback, or the clock that paces the library's own devices).
// The channel has no thread of its own, so a call wakes the process once
// per packet, plus what the sound system itself needs.
// Device names: see "Audio devices" in MediaEngine.h.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace mediaengine {

inline constexpr int kFrameMs = 20; // the unit the channel moves audio in

class AudioClient {
  public:
    // `mic` and `speaker` have the same length, a whole number of 20 ms
    // frames at the device's rate; the client fills all of `speaker`.
    // Never called by two threads at once.
    virtual void OnAudio(std::span<const int16_t> mic, std::span<int16_t> speaker) = 0;

  protected:
    ~AudioClient() = default;
};

class AudioDevice {
  public:
    // Stops the device: when it returns, OnAudio is not running and is not
    // called again.
    virtual ~AudioDevice() = default;
};

// Opens the input and output devices at `rate` and starts calling `client`
// every `packetMs` (a multiple of 20). Null with `error` set when a device
// cannot be opened.
std::unique_ptr<AudioDevice> OpenAudioDevice(const std::string& input, const std::string& output,
                                             int rate, int packetMs, AudioClient& client,
                                             std::string& error);

// True when `name` names a device that can capture (input) or play.
bool AudioDeviceExists(const std::string& name, bool input);

// A call is being set up on these devices: a sound device's system starts
// now, in the background, so that the call's start does not wait for it.
// Returns at once.
void PrepareAudioDevices(const std::string& input, const std::string& output);

// The library's own devices ("null:", "file:<mic>|<speaker>") are passive:
// they capture and play whatever length they are asked for, at once.
class AudioSource {
  public:
    virtual ~AudioSource() = default;
    // Fills `frame` with the next captured samples (silence when none).
    virtual void Capture(std::span<int16_t> frame) = 0;
};

class AudioSink {
  public:
    virtual ~AudioSink() = default;
    virtual void Play(std::span<const int16_t> frame) = 0;
};

bool IsLibraryDeviceName(const std::string& name);
std::unique_ptr<AudioSource> OpenLibrarySource(const std::string& name, int rate,
                                               std::string& error);
std::unique_ptr<AudioSink> OpenLibrarySink(const std::string& name, int rate, std::string& error);

// The library's devices, paced by the process's media clock.
std::unique_ptr<AudioDevice> OpenLibraryDevice(std::unique_ptr<AudioSource> source,
                                               std::unique_ptr<AudioSink> sink, int rate,
                                               int packetMs, AudioClient& client);

// PortAudio devices by their name in platform/AudioDevices.h ("" is the
// default device). One stream's callback drives the channel; the other
// side, a PortAudio input or a library device, is read or written from the
// same callback.
bool PortAudioDeviceExists(const std::string& name, bool input);
struct PortAudioSides {
    const std::string* input = nullptr;  // null: `source` captures
    const std::string* output = nullptr; // null: `sink` plays
    std::unique_ptr<AudioSource> source;
    std::unique_ptr<AudioSink> sink;
};
std::unique_ptr<AudioDevice> OpenPortAudioDevice(PortAudioSides sides, int rate, int packetMs,
                                                 AudioClient& client, std::string& error);

} // namespace mediaengine
