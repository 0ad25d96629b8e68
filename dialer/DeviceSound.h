// The web dialing control's device list and WAV playback, as the settings
// dialog uses them (device list, ring preview, speaker test). CLocalWavPlayer
// serves them in process over the program's audio model until the control
// itself is loaded. UI thread only.
#pragma once

#include "dialer/AudioBackend.h"
#include "dialer/WaveFile.h"

#include <QString>

#include <memory>
#include <optional>

class IDeviceSound {
  public:
    virtual ~IDeviceSound() = default;
    virtual int GetDeviceCount() = 0;
    virtual QString GetDeviceName(int index) = 0;
    // Index of the first device with that name; -1 when none.
    virtual int GetDeviceIndex(const QString& name) = 0;
    virtual void PlayWavFile(const QString& path, int device) = 0;
    virtual void PlayWavFileLoop(const QString& path, int device) = 0;
    // Stops the playback, looped or once.
    virtual void StopPlayLoop() = 0;
};

class CLocalWavPlayer final : public IDeviceSound {
  public:
    explicit CLocalWavPlayer(IAudioBackend& backend) : backend_(backend) {}
    int GetDeviceCount() override;
    QString GetDeviceName(int index) override;
    int GetDeviceIndex(const QString& name) override;
    void PlayWavFile(const QString& path, int device) override { Play(path, device, false); }
    void PlayWavFileLoop(const QString& path, int device) override { Play(path, device, true); }
    void StopPlayLoop() override;

  private:
    void Play(const QString& path, int device, bool loop);

    IAudioBackend& backend_;
    std::optional<WaveData> wave_; // the file being played
    std::unique_ptr<IAudioStream> stream_;
};
