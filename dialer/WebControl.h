// CWebControl: the main window's web dialing control (the ring file of an
// incoming call; the settings dialog's device list and sound tests reach
// the control itself through Object()). UI thread only.
#pragma once

#include "dialer/DialerSeams.h"
#include "dialer/WebObjFactory.h"

#include <memory>
#include <string>

class CWebControl final : public IWebControl {
  public:
    // The control made by class id, or null with `failure` set to
    // "Failed to get system resource.".
    static std::unique_ptr<CWebControl> Create(std::string& failure);

    void PlayWavFileLoop(const QString& path, int deviceIndex) override;
    void StopPlayLoop() override;

    ICWebObj* Object() const { return object_.Get(); }

  private:
    explicit CWebControl(platform::ComPtr<ICWebObj> object) : object_(std::move(object)) {}

    platform::ComPtr<ICWebObj> object_;
};
