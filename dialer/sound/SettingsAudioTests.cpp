/*
 * Runs the ring preview, speaker test and recording test as small state machines driven by clicks,
 * timers and recorder completions. A recording test waits for a start timer, records until the
 * buffer is full, plays the result back and ends with the playback or with a time limit, whichever
 * comes first. The tests share testRunning_ and one timer table, so each ending has to restore the
 * buttons, the status label and the flag together.
 */
#include "dialer/sound/SettingsAudioTests.h"

#include "dialer/sound/DeviceSound.h"
#include "dialer/sound/WaveRecorder.h"
#include "shell/UserProfile.h"

namespace {
const QString kSpeakerStatus = QStringLiteral("SP_STATUS_LABEL");
const QString kRecordStatus = QStringLiteral("RECORD_STATUS_LABEL");
} // namespace

CSettingsAudioTests::CSettingsAudioTests(ISettingsTestPanel& panel, ITimerTable& timers,
                                         IDeviceSound* sound, IWaveRecorder& recorder,
                                         const CUserProfile& profile, QString speakerTestFile)
    : panel_(panel), timers_(timers), sound_(sound), recorder_(recorder), profile_(profile),
      speakerTestFile_(std::move(speakerTestFile)) {}

void CSettingsAudioTests::EnableTestButtons(bool enable) {
    panel_.EnableControl(IDC_RECORD, enable);
    panel_.EnableControl(IDC_PLAY_SP, enable);
}

void CSettingsAudioTests::OnPlayRingtone() {
    // Nothing selected (an empty ring list after a speaker test): nothing
    // to play, and no test that would hold the dialog.
    const int ring = panel_.SelectedRing();
    if (ring < 0 || ring >= profile_.ringFiles.size())
        return;
    // Without a sound device the preview could only stay silent: say why,
    // and hold the dialog for nothing.
    if (panel_.SelectedDevice() < 0) {
        panel_.ShowError("IDS_NO_SOUND_CARD_ERR");
        return;
    }
    testRunning_ = true;
    if (sound_)
        sound_->PlayWavFileLoop(profile_.ringFiles[ring], panel_.SelectedDevice());
    panel_.EnableControl(IDC_PLAY, false);
    panel_.EnableControl(IDC_STOP_PLAY, true);
}

void CSettingsAudioTests::OnStopRingtone() {
    if (sound_)
        sound_->StopPlayLoop();
    testRunning_ = false;
    panel_.EnableControl(IDC_PLAY, true);
    panel_.EnableControl(IDC_STOP_PLAY, false);
}

// Stops a preview of the previously selected ring, then sets the buttons to their idle state even
// if nothing was playing.
void CSettingsAudioTests::OnRingtoneSelChange() {
    if (testRunning_)
        OnStopRingtone();
    panel_.EnableControl(IDC_PLAY, true);
    panel_.EnableControl(IDC_STOP_PLAY, false);
}

// No completion is awaited: the timer alone ends this test, after 5000 ms, however long the file
// is.
void CSettingsAudioTests::OnSpeakerTest() {
    EnableTestButtons(false);
    panel_.ShowStatus(kSpeakerStatus, "SP_TEST_STATUS_LABEL2");
    testRunning_ = true;
    if (sound_)
        sound_->PlayWavFile(speakerTestFile_, panel_.SelectedDevice());
    timers_.Set(TIMER_SPEAKER_TEST, kSpeakerTestMs);
}

// Recording does not start here but 500 ms later, when the timer calls StartRecordTest. Clearing
// the retry count gives each click one second chance.
void CSettingsAudioTests::OnRecordTest() {
    recordRetry_ = 0;
    panel_.ShowStatus(kRecordStatus, "RECORD_STATUS_LABEL2");
    EnableTestButtons(false);
    timers_.Set(TIMER_RECORD_START, kRecordStartMs);
}

void CSettingsAudioTests::StartRecordTest() {
    EnableTestButtons(false);
    testRunning_ = true;
    if (recorder_.StartRecording(panel_.SelectedDevice())) {
        // This limit covers recording and playback together: 9000 ms after the recording starts,
        // the test ends even if a completion never comes.
        timers_.Set(TIMER_RECORD_TEST, kRecordTestMs);
    } else if (recordRetry_ == 0) {
        // One more attempt follows after 600 ms, with testRunning_ still set and the buttons still
        // disabled. If that fails too, the branch below gives up.
        recordRetry_ = 1;
        timers_.Set(TIMER_RECORD_START, kRecordRetryMs);
    } else {
        EnableTestButtons(true);
        testRunning_ = false;
        panel_.ShowStatus(kRecordStatus, "RECORD_STATUS_LABEL1");
    }
}

void CSettingsAudioTests::OnTimer(unsigned id) {
    switch (id) {
    case TIMER_SPEAKER_TEST:
        if (sound_)
            sound_->StopPlayLoop();
        timers_.Kill(TIMER_SPEAKER_TEST);
        panel_.EnableControl(IDC_PLAY, true);
        panel_.EnableControl(IDC_STOP_PLAY, false);
        EnableTestButtons(true);
        panel_.ShowStatus(kSpeakerStatus, "SP_TEST_STATUS_LABEL1");
        testRunning_ = false;
        break;
    case TIMER_RECORD_START:
        // The timer is killed first because StartRecordTest may set the same one again for its
        // retry; killing it afterwards would cancel that retry.
        timers_.Kill(TIMER_RECORD_START);
        StartRecordTest();
        break;
    case TIMER_RECORD_TEST:
        // Both are stopped because the limit may strike during either phase.
        recorder_.StopRecording();
        recorder_.StopPlayback();
        EnableTestButtons(true);
        testRunning_ = false;
        panel_.ShowStatus(kRecordStatus, "RECORD_STATUS_LABEL1");
        timers_.Kill(TIMER_RECORD_TEST);
        break;
    default:
        break;
    }
}

void CSettingsAudioTests::OnWaveInData() {
    // A completion that arrives after the test has ended must not start a playback.
    if (!recorder_.Recording())
        return;
    // Stopping comes before playback because it fixes how many bytes were recorded.
    recorder_.StopRecording();
    panel_.ShowStatus(kRecordStatus, "RECORD_STATUS_LABEL3");
    recorder_.PlayRecording();
}

void CSettingsAudioTests::OnWaveOutDone() {
    if (!recorder_.Playing())
        return;
    panel_.ShowStatus(kRecordStatus, "RECORD_STATUS_LABEL1");
    EnableTestButtons(true);
    testRunning_ = false;
    recorder_.StopPlayback();
    // Left running, the limit would fire later and could cut short the next recording test.
    timers_.Kill(TIMER_RECORD_TEST);
}
