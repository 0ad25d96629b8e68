/*
 * Plays key tones and a looping ring from samples that are loaded once and read in place by the
 * streams. Tones pass through a one-place queue: PlayTone notes the wanted tone and cuts the
 * current one, and OnToneDone starts what was noted. The ring has its own stream and no
 * completion, so it ends only when that stream is destroyed.
 */
#include "dialer/sound/SoundPlayerWnd.h"

#include "dialer/sound/WaveFile.h"

const std::vector<std::uint8_t>* CWaveResources::Find(int id) {
    if (auto it = loaded_.find(id); it != loaded_.end())
        return &it->second;
    auto wave = ReadWaveFile(folder_ + QStringLiteral("/%1.wav").arg(id));
    if (!wave)
        return nullptr;
    // Map entries do not move when others are added, so the returned pointer stays good for a
    // stream that is still playing. A failed read is not remembered and is tried again next time.
    return &(loaded_[id] = std::move(wave->samples));
}

CSoundPlayerWnd::CSoundPlayerWnd(IAudioBackend& backend, CWaveResources& resources,
                                 const QString& deviceName, std::function<void()> showWaveOutError)
    : backend_(backend), resources_(resources), deviceName_(deviceName),
      showWaveOutError_(std::move(showWaveOutError)) {}

int CSoundPlayerWnd::DeviceIndex() const {
    if (!device_) {
        const std::vector<platform::AudioDeviceInfo> devices = backend_.Devices();
        int device = platform::FindAudioDevice(devices, deviceName_.toStdString(), false);
        for (std::size_t i = 0; device < 0 && i < devices.size(); ++i)
            if (devices[i].outputChannels > 0)
                device = static_cast<int>(i);
        // A result of -1 is kept as well, so the list is not searched again; SetDevice replaces
        // it.
        device_ = device;
    }
    return *device_;
}

int CSoundPlayerWnd::PlayTone(int id) {
    tonePending_ = true;
    pendingTone_ = id;
    CutTone();
    // CutTone does not clear tonePlaying_; that waits for the posted completion, which then plays
    // the pending tone.
    if (tonePlaying_ || DeviceIndex() == -1)
        return 1;
    tonePending_ = false;
    const std::vector<std::uint8_t>* samples = resources_.Find(id);
    if (!samples)
        return 0;
    if (backend_.OpenOutput(
            DeviceIndex(), kToneFormat, *samples, false, [this] { OnToneDone(); }, tone_) !=
        kAudioOk) {
        // No completion will come for it: drop the tone so that the next
        // key plays.
        tone_.reset();
        return 1;
    }
    tonePlaying_ = true;
    return 1;
}

void CSoundPlayerWnd::CutTone() {
    if (tonePlaying_ && tone_)
        tone_->Reset();
}

void CSoundPlayerWnd::OnToneDone() {
    // The old stream must go before PlayTone opens the next one into the same pointer.
    tone_.reset();
    tonePlaying_ = false;
    if (tonePending_)
        PlayTone(pendingTone_);
}

int CSoundPlayerWnd::PlayRingtone(int id) {
    StopRingtone();
    const std::vector<std::uint8_t>* samples = resources_.Find(id);
    if (!samples)
        return 0;
    bool supported = false;
    if (!backend_.QueryOutputFormat(DeviceIndex(), kRingFormat, supported)) {
        if (showWaveOutError_)
            showWaveOutError_();
        supported = false;
    }
    if (!supported || backend_.OpenOutput(DeviceIndex(), kRingFormat, *samples, true, nullptr,
                                          ring_) != kAudioOk) {
        ring_.reset();
        ringPlaying_ = false;
        return 0;
    }
    ringPlaying_ = true;
    return 1;
}

int CSoundPlayerWnd::StopRingtone() {
    if (ringPlaying_) {
        ring_.reset();
        ringPlaying_ = false;
    }
    return 1;
}
