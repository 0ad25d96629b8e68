// The program's one audio device model: PortAudio's devices in PortAudio's
// order (the index is PortAudio's device index), each named by PortAudio's
// device name cut to 31 bytes at a UTF-8 character boundary. The voice
// engine, the web dialing control and the sound window all use this list,
// so that a name stored in the profile finds its device again everywhere.
// Qt-free; callable from any thread (PortAudio is initialised and
// terminated around each listing, which PortAudio reference-counts).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr size_t kAudioDeviceNameBytes = 31;

struct AudioDeviceInfo {
  std::string name; // cut to kAudioDeviceNameBytes
  int inputChannels = 0;
  int outputChannels = 0;
  double defaultRate = 0;
};

// Empty when PortAudio cannot be initialised (no sound system).
std::vector<AudioDeviceInfo> ListAudioDevices();

// The name cut to at most kAudioDeviceNameBytes bytes without splitting a
// UTF-8 sequence.
std::string CutAudioDeviceName(std::string_view name);

// Index of the first device whose (cut) name equals `name` exactly, with
// at least one input channel (wantInput) or output channel (else); -1 when
// none. A name longer than kAudioDeviceNameBytes never matches.
int FindAudioDevice(const std::vector<AudioDeviceInfo>& devices, std::string_view name, bool wantInput);

} // namespace platform
