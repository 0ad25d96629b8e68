// What serves behind the seams (DialerSeams.h) until the real windows and
// services exist. Each does the least that keeps the dial pad working:
// settings are read from the stored profile, sounds stay silent. UI thread
// only.
#pragma once

#include "dialer/DialerSeams.h"

#include <QString>

class CStoredSettings final : public ISettingsWindow {
  public:
    void LoadSettings(CUserProfile& profile) override;
    int RunSettings(CUserProfile&, int) override { return 2; }
};

class CNoCallMeter final : public ICallMeter {
  public:
    void WriteCallLog() override {}
    void SaveRedialFile() override {}
    void OnCallTimerTick() override {}
};

class CSilentSound final : public ISoundPlayer {
  public:
    explicit CSilentSound(int deviceIndex) : device_(deviceIndex) {}
    int DeviceIndex() const override { return device_; }
    void SetDevice(int index) override { device_ = index; }
    void PlayTone(int) override {}
    void PlayRingtone(int) override {}
    void StopRingtone() override {}

  private:
    int device_;
};

class CNoCallLogWindow final : public ICallLogWindow {
  public:
    void RunCallLog(CUserProfile&) override {}
};
