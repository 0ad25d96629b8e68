#include "mediaengine/AudioDevice.h"

#include "platform/AudioDevices.h"

namespace mediaengine {

bool AudioDeviceExists(const std::string& name, bool input) {
    return IsLibraryDeviceName(name) || PortAudioDeviceExists(name, input);
}

void PrepareAudioDevices(const std::string& input, const std::string& output) {
    if (!IsLibraryDeviceName(input) || !IsLibraryDeviceName(output)) {
        platform::WarmUpAudioDevices();
    }
}

std::unique_ptr<AudioDevice> OpenAudioDevice(const std::string& input, const std::string& output,
                                             int rate, int packetMs, AudioClient& client,
                                             std::string& error) {
    PortAudioSides sides;
    if (IsLibraryDeviceName(input)) {
        sides.source = OpenLibrarySource(input, rate, error);
        if (!sides.source) {
            return nullptr;
        }
    } else {
        sides.input = &input;
    }
    if (IsLibraryDeviceName(output)) {
        sides.sink = OpenLibrarySink(output, rate, error);
        if (!sides.sink) {
            return nullptr;
        }
    } else {
        sides.output = &output;
    }
    if (sides.source && sides.sink) {
        return OpenLibraryDevice(std::move(sides.source), std::move(sides.sink), rate, packetMs,
                                 client);
    }
    return OpenPortAudioDevice(std::move(sides), rate, packetMs, client, error);
}

} // namespace mediaengine
