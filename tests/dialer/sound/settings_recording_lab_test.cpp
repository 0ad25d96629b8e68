// The recording test on a real sound server (the PulseAudio rig of
// tests/lab/settings_recording_pulse_test.sh): a known tone plays into the
// microphone; the settings dialog's recording test records it through
// PortAudio and plays it back. What was recorded must have the tone's
// frequency and level, not merely exist.
#include "dialer/sound/PortAudioBackend.h"
#include "dialer/sound/SettingsAudioTests.h"
#include "dialer/sound/WaveRecorder.h"
#include "shell/UserProfile.h"
#include "tests/common/QtTestApp.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

struct LivePanel final : ISettingsTestPanel, ITimerTable {
    void EnableControl(int, bool) override {}
    void ShowStatus(const QString&, const char* key) override { statuses.push_back(key); }
    void ShowError(const char* key) override { statuses.push_back(key); }
    int SelectedDevice() const override { return device; }
    int SelectedRing() const override { return -1; }
    void Set(unsigned id, int ms) override {
        auto& timer = timers[id];
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, [this, id] { tests->OnTimer(id); });
        // The recording's safety end shows the same texts as the playback's
        // own end; held back here, the test can only end by the playback's
        // completion, however slowly a loaded machine gets there.
        if (id != TIMER_RECORD_TEST)
            timer->start(ms);
    }
    void Kill(unsigned id) override { timers.erase(id); }
    bool IsSet(unsigned id) const override { return timers.count(id) != 0; }

    int device = -1;
    CSettingsAudioTests* tests = nullptr;
    std::map<unsigned, std::unique_ptr<QTimer>> timers;
    std::vector<std::string> statuses;
};

TEST(SettingsRecordingLab, RecordsTheToneAtItsFrequencyAndLevelAndPlaysItBack) {
    const char* toneHz = std::getenv("HB_SOUND_LAB_TONE_HZ");
    const char* toneRms = std::getenv("HB_SOUND_LAB_TONE_RMS");
    if (!toneHz || !toneRms)
        GTEST_SKIP() << "needs the PulseAudio rig of tests/lab/settings_recording_pulse_test.sh";
    TestApp();
    CPortAudioBackend audio(PostToUiThread);
    LivePanel panel;
    const auto devices = audio.Devices();
    panel.device = platform::FindAudioDevice(devices, "default", true);
    ASSERT_GE(panel.device, 0);
    std::vector<std::string> boxes;
    CWaveRecorder recorder(
        audio, [&](const std::string& t) { boxes.push_back(t); }, 0);
    CUserProfile profile;
    CSettingsAudioTests tests(panel, panel, nullptr, recorder, profile, QString());
    panel.tests = &tests;
    recorder.SetCallbacks([&] { tests.OnWaveInData(); }, [&] { tests.OnWaveOutDone(); });

    tests.OnRecordTest();
    // 0.5 s armed, 3.125 s recorded, 3.125 s played back plus the sound
    // server's buffering; the time-outs only guard against a hang.
    ASSERT_TRUE(PumpUntil([&] { return tests.TestRunning(); }, 30000));
    ASSERT_TRUE(PumpUntil([&] { return !tests.TestRunning(); }, 60000));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(panel.statuses,
              (std::vector<std::string>{"RECORD_STATUS_LABEL2", "RECORD_STATUS_LABEL3",
                                        "RECORD_STATUS_LABEL1"}));
    EXPECT_FALSE(panel.IsSet(TIMER_RECORD_TEST));

    ASSERT_EQ(recorder.Format(), (PcmFormat{1, 8000, 16}));
    const auto bytes = recorder.Recorded();
    ASSERT_EQ(bytes.size(), RECORD_BUFFER_BYTES);
    std::vector<double> samples;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
    // Skip the first 0.25 s (the stream's start), measure the rest.
    const std::size_t from = 2000;
    double sumSquares = 0;
    int crossings = 0;
    for (std::size_t i = from; i < samples.size(); ++i) {
        sumSquares += samples[i] * samples[i];
        if (i > from && (samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    }
    const double seconds = static_cast<double>(samples.size() - from) / 8000.0;
    const double frequency = crossings / 2.0 / seconds;
    const double rms = std::sqrt(sumSquares / static_cast<double>(samples.size() - from));
    const double wantHz = std::atof(toneHz), wantRms = std::atof(toneRms);
    std::printf("recorded: %.1f Hz (tone %.1f), rms %.0f (tone %.0f)\n", frequency, wantHz, rms,
                wantRms);
    EXPECT_NEAR(frequency, wantHz, wantHz * 0.02);
    EXPECT_NEAR(20 * std::log10(rms / wantRms), 0.0, 1.0); // within 1 dB
}

} // namespace
