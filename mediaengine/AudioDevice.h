// Where a channel's audio comes from and goes to. A source and a sink are
// opened at the channel's rate when it starts and closed when it stops;
// Capture and Play are called from the channel's media thread, 20 ms at a
// time. Device names: see "Audio devices" in MediaEngine.h.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace mediaengine {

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

// True when `name` names a device that can capture (input) or play.
bool AudioDeviceExists(const std::string& name, bool input);

// Null with `error` set when the device cannot be opened.
std::unique_ptr<AudioSource> OpenAudioSource(const std::string& name, int rate, std::string& error);
std::unique_ptr<AudioSink> OpenAudioSink(const std::string& name, int rate, std::string& error);

// The library's own devices ("null:", "file:<mic>|<speaker>").
bool IsLibraryDeviceName(const std::string& name);
std::unique_ptr<AudioSource> OpenLibrarySource(const std::string& name, int rate, std::string& error);
std::unique_ptr<AudioSink> OpenLibrarySink(const std::string& name, int rate, std::string& error);

// PortAudio devices by their name in platform/AudioDevices.h ("" is the
// default device).
bool PortAudioDeviceExists(const std::string& name, bool input);
std::unique_ptr<AudioSource> OpenPortAudioSource(const std::string& name, int rate, std::string& error);
std::unique_ptr<AudioSink> OpenPortAudioSink(const std::string& name, int rate, std::string& error);

} // namespace mediaengine
