// The settings dialog's sound tests without widgets: the ring preview, the
// speaker test (timer 209) and the recording test (timers 211 and 210),
// and the "test running" state that keeps the dialog's buttons, keys and
// pages still while one runs. The dialog forwards its button clicks, ring
// list changes, timers and the recorder's two completions here.
//
// UI thread only.
#pragma once

#include "dialer/ports/DialerPorts.h"

#include <QString>

class IDeviceSound;
class IWaveRecorder;
struct CUserProfile;

inline constexpr unsigned TIMER_SPEAKER_TEST = 209;
inline constexpr unsigned TIMER_RECORD_TEST = 210;
inline constexpr unsigned TIMER_RECORD_START = 211;
inline constexpr int kSpeakerTestMs = 5000;
inline constexpr int kRecordTestMs = 9000;
inline constexpr int kRecordStartMs = 500;
inline constexpr int kRecordRetryMs = 600;

inline constexpr int IDC_PLAY = 1045;
inline constexpr int IDC_STOP_PLAY = 1046;
inline constexpr int IDC_PLAY_SP = 1047;
inline constexpr int IDC_RECORD = 1048;

// What the tests need of the dialog.
class ISettingsTestPanel {
  public:
    virtual ~ISettingsTestPanel() = default;
    virtual void EnableControl(int id, bool enable) = 0;
    // The skin label shows GetLabel(key).
    virtual void ShowStatus(const QString& label, const char* key) = 0;
    // An error box with GetLabel(key), over the dialog.
    virtual void ShowError(const char* key) = 0;
    virtual int SelectedDevice() const = 0; // -1 when no device is listed
    virtual int SelectedRing() const = 0;   // -1 when none
};

class CSettingsAudioTests {
  public:
    // sound may be null (no control): the preview and speaker test then
    // play nothing. The speaker test plays speakerTestFile.
    CSettingsAudioTests(ISettingsTestPanel& panel, ITimerTable& timers, IDeviceSound* sound,
                        IWaveRecorder& recorder, const CUserProfile& profile,
                        QString speakerTestFile);

    bool TestRunning() const { return testRunning_; }

    void OnPlayRingtone();
    void OnStopRingtone();
    void OnRingtoneSelChange();
    void OnSpeakerTest();
    void OnRecordTest();
    void OnTimer(unsigned id);
    void OnWaveInData();  // the recording buffer is full
    void OnWaveOutDone(); // the recording's playback ended

  private:
    void StartRecordTest();
    void EnableTestButtons(bool enable);

    ISettingsTestPanel& panel_;
    ITimerTable& timers_;
    IDeviceSound* sound_;
    IWaveRecorder& recorder_;
    const CUserProfile& profile_;
    QString speakerTestFile_;
    bool testRunning_ = false;
    int recordRetry_ = 0;
};
