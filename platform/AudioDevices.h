// The program's one audio device model: PortAudio's devices in PortAudio's
// order (the index is PortAudio's device index), each named by PortAudio's
// device name cut to 31 bytes at a UTF-8 character boundary. The voice
// engine, the web dialing control and the sound window all use this list,
// so that a name stored in the profile finds its device again everywhere.
// Qt-free; callable from any thread.
//
// PortAudio is initialised once per process (initialising it maps over a
// hundred objects and probes every ALSA device, tens of milliseconds) and
// kept until the process ends; the device list is read once and cached.
// Nothing else calls Pa_Initialize or Pa_Terminate: neither is thread-safe,
// and each terminate unloads ALSA's plug-ins that the next initialise loads
// again. The session lives in the shared platform library, so the program,
// libzemo.so and libMediaEngine.so share it and see one device list.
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

// The cached device list; the first call initialises PortAudio (or waits
// for WarmUpAudioDevices to finish). Empty when PortAudio cannot be
// initialised (no sound system).
std::vector<AudioDeviceInfo> ListAudioDevices();

// Reads the devices again (PortAudio only sees devices added or removed
// when it is initialised anew); for the settings dialog. While a stream is
// open the cached list is returned unchanged.
std::vector<AudioDeviceInfo> RefreshAudioDevices();

// Starts initialising PortAudio on a background thread, so that the first
// stream or lookup does not pay for it. Returns at once.
void WarmUpAudioDevices();

// Waits until PortAudio is initialised (initialising it when nobody has);
// true when it is usable. Callers use PortAudio directly only between
// AudioStreamOpened and AudioStreamClosed, which keep it from being
// re-initialised by a refresh.
bool PortAudioReady();
void AudioStreamOpened();
void AudioStreamClosed();

// The session held for as long as the object lives: PortAudio initialised
// (Ready) and kept so. Code that calls PortAudio holds one around its calls,
// a stream for the stream's whole life.
class PortAudioUse {
  public:
    PortAudioUse() {
        AudioStreamOpened();
        ready_ = PortAudioReady();
    }
    ~PortAudioUse() { AudioStreamClosed(); }
    PortAudioUse(const PortAudioUse&) = delete;
    PortAudioUse& operator=(const PortAudioUse&) = delete;

    // False when PortAudio cannot be initialised; then it must not be called.
    bool Ready() const { return ready_; }

  private:
    bool ready_ = false;
};

// The name cut to at most kAudioDeviceNameBytes bytes without splitting a
// UTF-8 sequence.
std::string CutAudioDeviceName(std::string_view name);

// Index of the first device whose (cut) name equals `name` exactly, with
// at least one input channel (wantInput) or output channel (else); -1 when
// none. A name longer than kAudioDeviceNameBytes never matches.
int FindAudioDevice(const std::vector<AudioDeviceInfo>& devices, std::string_view name,
                    bool wantInput);

} // namespace platform
