// The main window's settings seam filled: the stored settings loaded into
// the profile (through a settings dialog object that is never shown), the
// ring files listed again (after a login reply) and the settings dialog run
// modally. All name the user's ring list by the
// provider's user id from the login reply, which userId gives. UI thread
// only.
#pragma once

#include "dialer/ports/DialerSeams.h"

#include <QString>

#include <functional>

class IAudioBackend;
class IDeviceSound;

class CSettingsWindow final : public ISettingsWindow {
  public:
    CSettingsWindow(IAudioBackend& audio, IDeviceSound* sound, std::function<QString()> userId)
        : audio_(audio), sound_(sound), userId_(std::move(userId)) {}
    void LoadSettings(CUserProfile& profile) override;
    // The ring files of ringtones.txt and of the user's ring list, read
    // again into the profile.
    void LoadRingtoneList(CUserProfile& profile);
    // page 0 keeps the dialog's first page.
    int RunSettings(CUserProfile& profile, int page) override;

  private:
    IAudioBackend& audio_;
    IDeviceSound* sound_;
    std::function<QString()> userId_;
};
