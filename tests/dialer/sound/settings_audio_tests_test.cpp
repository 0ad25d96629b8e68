// The settings dialog's sound tests on a virtual clock: the speaker test's
// five seconds, the recording test's arming, retry, playback and safety end,
// and the ring preview holding the dialog until it is stopped.
#include "dialer/sound/DeviceSound.h"
#include "dialer/sound/SettingsAudioTests.h"
#include "dialer/sound/WaveRecorder.h"
#include "shell/UserProfile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// One object stands in for the panel, the timer table, the sound device and the recorder, so a
// single log keeps the order of calls across sound and recording, and every part reads the same
// virtual clock.
struct Rig : ISettingsTestPanel, ITimerTable, IDeviceSound, IWaveRecorder {
    // ISettingsTestPanel
    void EnableControl(int id, bool enable) override { enabled[id] = enable; }
    void ShowStatus(const QString& label, const char* key) override {
        // Keeps only the newest text of each label; a test that cares about a text in between has
        // to look before the next step overwrites it.
        status[label.toStdString()] = key;
    }
    void ShowError(const char* key) override { errors.push_back(key); }
    int SelectedDevice() const override { return device; }
    int SelectedRing() const override { return ring; }
    // ITimerTable on a virtual clock: one-shot as the tests use them.
    void Set(unsigned id, int ms) override { due[id] = now + ms; }
    void Kill(unsigned id) override { due.erase(id); }
    bool IsSet(unsigned id) const override { return due.count(id) != 0; }
    // IDeviceSound
    int GetDeviceCount() override { return 0; }
    QString GetDeviceName(int) override { return {}; }
    int GetDeviceIndex(const QString&) override { return -1; }
    void PlayWavFile(const QString& p, int d) override {
        log.push_back("play " + p.toStdString() + " " + std::to_string(d));
    }
    void PlayWavFileLoop(const QString& p, int d) override {
        log.push_back("loop " + p.toStdString() + " " + std::to_string(d));
    }
    void StopPlayLoop() override { log.push_back("stop"); }
    // IWaveRecorder
    int StartRecording(int d) override {
        // The time goes into the entry so that a test can tell the first attempt from the retry,
        // as in "record 3 at 500" and "record 3 at 1100".
        log.push_back("record " + std::to_string(d) + " at " + std::to_string(now));
        // A start that fails returns 0 and leaves recording false, the way a device that cannot
        // open would look to the tests object.
        recording = recordWorks;
        return recordWorks;
    }
    void StopRecording() override {
        log.push_back("stoprec");
        recording = false;
    }
    void PlayRecording() override {
        log.push_back("playrec");
        playing = true;
    }
    void StopPlayback() override {
        log.push_back("stopplay");
        playing = false;
    }
    bool Recording() const override { return recording; }
    bool Playing() const override { return playing; }

    // Moves the clock, firing due timers in time order.
    void Advance(int ms) {
        // Fixed before the loop, because handlers may arm further timers. Those that fall due by
        // this time fire in the same call: Advance(2000) runs both the attempt at 500 and its
        // retry at 1100.
        const int end = now + ms;
        for (;;) {
            // The search starts from "none found". The strict comparison below lets the lower id
            // win when two timers are due at the same time, since the map is ordered by id.
            auto next = due.end();
            for (auto it = due.begin(); it != due.end(); ++it)
                if (it->second <= end && (next == due.end() || it->second < next->second))
                    next = it;
            if (next == due.end())
                break;
            // The clock moves to the due time before the handler runs, so a timer set inside the
            // handler counts from the moment of firing and not from the end of the advance.
            now = next->second;
            const unsigned id = next->first;
            tests.OnTimer(id);
            // A handler that re-arms its own id with a positive time moves the entry past now, and
            // it survives. An entry still equal to now was left alone and would be picked again in
            // the next round without end.
            if (due.count(id) && due[id] == now)
                due.erase(id); // a timer the handler did not kill or re-arm fires once here
        }
        now = end;
    }

    CUserProfile profile;
    int ring = 0;
    int device = 3;
    std::vector<std::string> errors;
    bool recordWorks = true;
    bool recording = false, playing = false;
    int now = 0;
    // Absolute due times on the virtual clock, not remaining ones. An armed timer has an entry and
    // a killed one has none, so an empty map means that nothing is left running.
    std::map<unsigned, int> due;
    // Reading a missing id with [] inserts false. A check that a control was never touched
    // therefore has to use count, as the test without a device does.
    std::map<int, bool> enabled;
    std::map<std::string, std::string> status;
    std::vector<std::string> log;
    // Declared last: it is built on the profile and on this object's interfaces, so the members
    // above exist before it and outlive it.
    CSettingsAudioTests tests{*this, *this, this, *this, profile, QStringLiteral("/p/sptest.wav")};
};

TEST(SettingsAudioTests, SpeakerTestEndsAfterExactlyFiveSeconds) {
    Rig r;
    r.tests.OnSpeakerTest();
    EXPECT_TRUE(r.tests.TestRunning());
    EXPECT_FALSE(r.enabled[IDC_RECORD]);
    EXPECT_FALSE(r.enabled[IDC_PLAY_SP]);
    EXPECT_EQ(r.status["SP_STATUS_LABEL"], "SP_TEST_STATUS_LABEL2");
    EXPECT_EQ(r.log, std::vector<std::string>{"play /p/sptest.wav 3"});
    // The timer was set at 0 and is due at 5000, so 4999 is the last millisecond at which the test
    // still runs.
    r.Advance(4999);
    EXPECT_TRUE(r.tests.TestRunning());
    r.Advance(1);
    EXPECT_FALSE(r.tests.TestRunning());
    // The timer's end goes through StopPlayLoop, although the sound was started with PlayWavFile.
    EXPECT_EQ(r.log.back(), "stop");
    EXPECT_TRUE(r.enabled[IDC_PLAY] && r.enabled[IDC_RECORD] && r.enabled[IDC_PLAY_SP]);
    EXPECT_FALSE(r.enabled[IDC_STOP_PLAY]);
    EXPECT_EQ(r.status["SP_STATUS_LABEL"], "SP_TEST_STATUS_LABEL1");
    EXPECT_FALSE(r.IsSet(TIMER_SPEAKER_TEST));
}

TEST(SettingsAudioTests, RecordingRecordsThenPlaysBackThenEnds) {
    Rig r;
    r.tests.OnRecordTest();
    EXPECT_EQ(r.status["RECORD_STATUS_LABEL"], "RECORD_STATUS_LABEL2");
    EXPECT_FALSE(r.enabled[IDC_RECORD]);
    EXPECT_FALSE(r.tests.TestRunning());
    // Pressing the button only arms the test; the device is opened 500 ms later, and until then
    // TestRunning stays false.
    r.Advance(500);
    EXPECT_EQ(r.log, std::vector<std::string>{"record 3 at 500"});
    EXPECT_TRUE(r.tests.TestRunning());
    EXPECT_TRUE(r.IsSet(TIMER_RECORD_TEST));
    // 3125 ms is what the 50,000-byte buffer lasts at 8 kHz, mono, 16 bit: 50000 / 16000 bytes per
    // second. The fake recorder completes nothing by itself, so the test reports the full buffer
    // with the next call.
    r.Advance(3125);
    r.tests.OnWaveInData();
    EXPECT_EQ(r.status["RECORD_STATUS_LABEL"], "RECORD_STATUS_LABEL3");
    // The playback ends at 500 + 3125 + 3125 = 6750, well before the safety timer set at 500 would
    // fire at 9500.
    r.Advance(3125);
    r.tests.OnWaveOutDone();
    EXPECT_EQ(r.log,
              (std::vector<std::string>{"record 3 at 500", "stoprec", "playrec", "stopplay"}));
    EXPECT_EQ(r.status["RECORD_STATUS_LABEL"], "RECORD_STATUS_LABEL1");
    EXPECT_FALSE(r.tests.TestRunning());
    EXPECT_TRUE(r.enabled[IDC_RECORD] && r.enabled[IDC_PLAY_SP]);
    EXPECT_FALSE(r.IsSet(TIMER_RECORD_TEST));
    // Late wave messages in neither state change nothing.
    r.tests.OnWaveInData();
    r.tests.OnWaveOutDone();
    EXPECT_EQ(r.log.size(), 4u);
}

TEST(SettingsAudioTests, RecordingThatCannotStartRetriesOnceThenGivesUp) {
    Rig r;
    r.recordWorks = false;
    r.tests.OnRecordTest();
    // The first attempt comes at 500 and the second 600 ms later. The remaining 900 ms show that
    // no third one follows.
    r.Advance(2000);
    EXPECT_EQ(r.log, (std::vector<std::string>{"record 3 at 500", "record 3 at 1100"}));
    EXPECT_FALSE(r.tests.TestRunning());
    EXPECT_EQ(r.status["RECORD_STATUS_LABEL"], "RECORD_STATUS_LABEL1");
    EXPECT_TRUE(r.enabled[IDC_RECORD] && r.enabled[IDC_PLAY_SP]);
    EXPECT_TRUE(r.due.empty());
}

TEST(SettingsAudioTests, SafetyTimerEndsARecordingThatNeverCompletes) {
    Rig r;
    r.tests.OnRecordTest();
    // The safety time is 9000 ms from the start of recording at 500, so it fires at 9500; this
    // stops one millisecond short of it.
    r.Advance(500 + 8999);
    EXPECT_TRUE(r.tests.TestRunning());
    r.Advance(1);
    EXPECT_FALSE(r.tests.TestRunning());
    // The safety end stops both recording and playback without asking which one was under way;
    // here no playback had begun.
    EXPECT_EQ(r.log, (std::vector<std::string>{"record 3 at 500", "stoprec", "stopplay"}));
    EXPECT_EQ(r.status["RECORD_STATUS_LABEL"], "RECORD_STATUS_LABEL1");
    EXPECT_TRUE(r.due.empty());
}

TEST(SettingsAudioTests, PreviewHoldsUntilStopOrSelectionChangeAndNeedsASelection) {
    Rig r;
    r.profile.ringFiles = {QStringLiteral("/r/a.wav"), QStringLiteral("/r/b.wav")};
    // The ring selection is a zero-based index into ringFiles, so 1 plays /r/b.wav.
    r.ring = 1;
    r.tests.OnPlayRingtone();
    EXPECT_TRUE(r.tests.TestRunning());
    EXPECT_EQ(r.log, std::vector<std::string>{"loop /r/b.wav 3"});
    EXPECT_FALSE(r.enabled[IDC_PLAY]);
    EXPECT_TRUE(r.enabled[IDC_STOP_PLAY]);
    r.ring = 0;
    // A new selection ends the running preview but does not start the newly chosen ring; the log
    // gains only "stop".
    r.tests.OnRingtoneSelChange();
    EXPECT_FALSE(r.tests.TestRunning());
    EXPECT_EQ(r.log, (std::vector<std::string>{"loop /r/b.wav 3", "stop"}));
    EXPECT_TRUE(r.enabled[IDC_PLAY]);
    EXPECT_FALSE(r.enabled[IDC_STOP_PLAY]);
    r.tests.OnPlayRingtone();
    r.tests.OnStopRingtone();
    EXPECT_FALSE(r.tests.TestRunning());
    EXPECT_EQ(r.log.back(), "stop");
    // -1 means nothing is selected, and 2 is one past the end of the two files. Either must start
    // nothing and leave the dialog free.
    for (int ring : {-1, 2}) {
        r.log.clear();
        r.ring = ring;
        r.tests.OnPlayRingtone();
        EXPECT_FALSE(r.tests.TestRunning()) << ring;
        EXPECT_TRUE(r.log.empty()) << ring;
    }
}

// Without a sound device a preview could only stay silent: the subscriber
// is told why, and the dialog is not held by a test that plays nothing.
TEST(SettingsAudioTests, PreviewWithoutADeviceSaysWhyAndHoldsNothing) {
    Rig r;
    r.profile.ringFiles = {QStringLiteral("/r/a.wav")};
    r.device = -1;
    r.tests.OnPlayRingtone();
    EXPECT_EQ(r.errors, std::vector<std::string>{"IDS_NO_SOUND_CARD_ERR"});
    EXPECT_FALSE(r.tests.TestRunning());
    EXPECT_TRUE(r.log.empty());
    // Counts instead of values: the refusal comes before any control is switched, so neither id
    // may have an entry at all.
    EXPECT_EQ(r.enabled.count(IDC_PLAY), 0u);
    EXPECT_EQ(r.enabled.count(IDC_STOP_PLAY), 0u);
}

} // namespace
