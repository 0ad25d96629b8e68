#include "platform/AudioDevices.h"

#include "platform/PortAudioLibrary.h"

#include <future>
#include <mutex>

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

namespace {

std::vector<AudioDeviceInfo> ReadDevices() {
    std::vector<AudioDeviceInfo> devices;
    const PaDeviceIndex count = PortAudio().getDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = PortAudio().getDeviceInfo(i);
        AudioDeviceInfo d;
        if (info != nullptr) {
            d.name = CutAudioDeviceName(info->name != nullptr ? info->name : "");
            d.inputChannels = info->maxInputChannels;
            d.outputChannels = info->maxOutputChannels;
            d.defaultRate = info->defaultSampleRate;
        }
        devices.push_back(d); // keep PortAudio's indexes even for a gap
    }
    return devices;
}

// The process's one PortAudio session.
class PortAudioSession {
  public:
    // PortAudio stays up until the process ends: terminating it at exit
    // unloads ALSA's plug-ins while their blocks are still allocated, and
    // the process frees everything anyway.
    ~PortAudioSession() {
        if (warming_.valid()) {
            warming_.wait();
        }
    }

    // Never takes mutex_, which the initialisation holds for its whole run.
    void WarmUp() {
        std::call_once(warmUpOnce_, [this] {
            warming_ = std::async(std::launch::async, [this] {
                std::lock_guard lock(mutex_);
                InitialiseLocked();
            });
        });
    }

    bool Ready() {
        std::lock_guard lock(mutex_);
        InitialiseLocked();
        return ok_;
    }

    std::vector<AudioDeviceInfo> Devices() {
        std::lock_guard lock(mutex_);
        InitialiseLocked();
        return devices_;
    }

    std::vector<AudioDeviceInfo> Refresh() {
        std::lock_guard lock(mutex_);
        if (initialised_ && openStreams_ == 0) {
            if (ok_) {
                PortAudio().terminate();
            }
            initialised_ = false;
        }
        InitialiseLocked();
        return devices_;
    }

    void StreamOpened() {
        std::lock_guard lock(mutex_);
        ++openStreams_;
    }
    void StreamClosed() {
        std::lock_guard lock(mutex_);
        --openStreams_;
    }

  private:
    void InitialiseLocked() {
        if (initialised_) {
            return;
        }
        const PortAudioLibrary* library = LoadPortAudio();
        ok_ = library != nullptr && library->initialize() == paNoError;
        devices_ = ok_ ? ReadDevices() : std::vector<AudioDeviceInfo>{};
        initialised_ = true;
    }

    std::mutex mutex_;
    bool initialised_ = false;
    bool ok_ = false;
    int openStreams_ = 0;
    std::vector<AudioDeviceInfo> devices_;
    std::once_flag warmUpOnce_;
    std::future<void> warming_;
};

PortAudioSession& Session() {
    static PortAudioSession session;
    return session;
}

} // namespace

std::vector<AudioDeviceInfo> ListAudioDevices() {
    return Session().Devices();
}

std::vector<AudioDeviceInfo> RefreshAudioDevices() {
    return Session().Refresh();
}

void WarmUpAudioDevices() {
    Session().WarmUp();
}

bool PortAudioReady() {
    return Session().Ready();
}

void AudioStreamOpened() {
    Session().StreamOpened();
}

void AudioStreamClosed() {
    Session().StreamClosed();
}

int FindAudioDevice(const std::vector<AudioDeviceInfo>& devices, std::string_view name,
                    bool wantInput) {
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
