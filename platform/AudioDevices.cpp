#include "platform/AudioDevices.h"

#include <portaudio.h>

namespace platform {

std::string CutAudioDeviceName(std::string_view name) {
  if (name.size() <= kAudioDeviceNameBytes) {
    return std::string(name);
  }
  size_t end = kAudioDeviceNameBytes;
  // Step back over continuation bytes so that the cut lands before the
  // lead byte of a sequence that would not fit.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
    --end;
  }
  return std::string(name.substr(0, end));
}

std::vector<AudioDeviceInfo> ListAudioDevices() {
  std::vector<AudioDeviceInfo> devices;
  if (Pa_Initialize() != paNoError) {
    return devices;
  }
  const PaDeviceIndex count = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    AudioDeviceInfo d;
    if (info != nullptr) {
      d.name = CutAudioDeviceName(info->name != nullptr ? info->name : "");
      d.inputChannels = info->maxInputChannels;
      d.outputChannels = info->maxOutputChannels;
      d.defaultRate = info->defaultSampleRate;
    }
    devices.push_back(d); // keep PortAudio's indexes even for a gap
  }
  Pa_Terminate();
  return devices;
}

int FindAudioDevice(const std::vector<AudioDeviceInfo>& devices, std::string_view name, bool wantInput) {
  if (name.size() > kAudioDeviceNameBytes) {
    return -1;
  }
  for (size_t i = 0; i < devices.size(); ++i) {
    const AudioDeviceInfo& d = devices[i];
    if (d.name == name && (wantInput ? d.inputChannels : d.outputChannels) > 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

} // namespace platform
