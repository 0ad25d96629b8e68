// CWebControl: the main window's web dialing control: the ring file of an
// incoming call, and the settings dialog's device list, ring preview and
// speaker test. Device -1 is the default output. UI thread only.
#pragma once

#include "dialer/sound/DeviceSound.h"
#include "dialer/ports/DialerSeams.h"
#include "dialer/popups/WebObjFactory.h"

#include <memory>
#include <string>

class CWebControl final : public IWebControl, public IDeviceSound {
  public:
    // The control made by class id, or null with `failure` set to
    // "Failed to get system resource.".
    static std::unique_ptr<CWebControl> Create(std::string& failure);

    int GetDeviceCount() override;
    QString GetDeviceName(int index) override;
    int GetDeviceIndex(const QString& name) override;
    void PlayWavFile(const QString& path, int deviceIndex) override;
    void PlayWavFileLoop(const QString& path, int deviceIndex) override;
    void StopPlayLoop() override;

    ICWebObj* Object() const { return object_.Get(); }

  private:
    explicit CWebControl(platform::ComPtr<ICWebObj> object) : object_(std::move(object)) {}

    platform::ComPtr<ICWebObj> object_;
};
