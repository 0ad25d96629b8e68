#include "mediaengine/AudioDevice.h"

namespace mediaengine {

bool AudioDeviceExists(const std::string& name, bool input) {
  return IsLibraryDeviceName(name) || PortAudioDeviceExists(name, input);
}

std::unique_ptr<AudioSource> OpenAudioSource(const std::string& name, int rate, std::string& error) {
  return IsLibraryDeviceName(name) ? OpenLibrarySource(name, rate, error) : OpenPortAudioSource(name, rate, error);
}

std::unique_ptr<AudioSink> OpenAudioSink(const std::string& name, int rate, std::string& error) {
  return IsLibraryDeviceName(name) ? OpenLibrarySink(name, rate, error) : OpenPortAudioSink(name, rate, error);
}

} // namespace mediaengine
