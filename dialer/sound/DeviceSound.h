// The web dialing control's device list and WAV playback, as the settings
// dialog uses them (device list, ring preview, speaker test); the main
// window's control (WebControl.h) serves them. UI thread only.
#pragma once

#include <QString>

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
