// CSoundPlayerWnd: the dial pad's key tones and the built-in ring, played
// from the program's WAVE resources (res/<id>.wav in the program folder,
// their "data" samples in a fixed format: tones 8000 Hz, the ring
// 11025 Hz, both mono 16-bit) on one output device of the audio model.
//
// Key tones cut and replace each other: a key pressed while a tone sounds
// stops it, and the newest key's tone starts when the stopped tone's
// completion arrives, so of several quick keys only the last one plays. A
// tone that cannot be started is dropped and does not hold back later
// ones. The ring loops until StopRingtone; both may sound at once.
//
// Owned by the main window. UI thread only; completions arrive on it
// through the backend.
#pragma once

#include "dialer/sound/AudioBackend.h"
#include "dialer/ports/DialerSeams.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The program's WAVE resources, each read once and kept.
class CWaveResources {
  public:
    explicit CWaveResources(QString folder) : folder_(std::move(folder)) {}
    // The "data" samples of res/<id>.wav; null when there is no such
    // resource.
    const std::vector<std::uint8_t>* Find(int id);

  private:
    QString folder_;
    std::map<int, std::vector<std::uint8_t>> loaded_;
};

inline constexpr PcmFormat kToneFormat{1, 8000, 16};
inline constexpr PcmFormat kRingFormat{1, 11025, 16};

class CSoundPlayerWnd {
  public:
    // The device is the first output device named deviceName, else the
    // first output device, else -1 (no output device: tones are skipped).
    // It is looked up when first needed (a tone, the ring, DeviceIndex), so
    // that making the window does not start the sound system.
    // showWaveOutError shows the box for a ring device that cannot be
    // asked for its formats.
    CSoundPlayerWnd(IAudioBackend& backend, CWaveResources& resources, const QString& deviceName,
                    std::function<void()> showWaveOutError);

    // 0 when the resource does not exist, else 1 (started, queued, or
    // skipped for want of a device).
    int PlayTone(int id);
    // 1 when the ring started; 0 without the resource, without 11025 Hz
    // mono 16-bit support on the device, or when it cannot be opened.
    int PlayRingtone(int id);
    int StopRingtone();
    void SetDevice(int index) { device_ = index; }
    int DeviceIndex() const;

  private:
    void CutTone();
    void OnToneDone();

    IAudioBackend& backend_;
    CWaveResources& resources_;
    QString deviceName_;
    std::function<void()> showWaveOutError_;
    std::unique_ptr<IAudioStream> ring_;
    bool ringPlaying_ = false;
    std::unique_ptr<IAudioStream> tone_;
    bool tonePlaying_ = false;
    bool tonePending_ = false;
    int pendingTone_ = 0;
    mutable std::optional<int> device_; // looked up on first use
};

// The main window's seam over the sound window.
class CSoundPlayerSeam final : public ISoundPlayer {
  public:
    explicit CSoundPlayerSeam(CSoundPlayerWnd& window) : window_(window) {}
    int DeviceIndex() const override { return window_.DeviceIndex(); }
    void SetDevice(int index) override { window_.SetDevice(index); }
    void PlayTone(int resource) override { window_.PlayTone(resource); }
    void PlayRingtone(int resource) override { window_.PlayRingtone(resource); }
    void StopRingtone() override { window_.StopRingtone(); }

  private:
    CSoundPlayerWnd& window_;
};
