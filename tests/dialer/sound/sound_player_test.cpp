// The sound window on a fake sound system: tones cut and replace each
// other, a failed open does not block later tones, the ring loops in its
// fixed format, the device is chosen by name.
#include "dialer/sound/SoundPlayerWnd.h"
#include "dialer/sound/WaveFile.h"
#include "tests/common/TempFolder.h"
#include "tests/dialer/sound/FakeAudioBackend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using dialertest::FakeAudioBackend;

namespace {

// A RIFF WAVE whose header states some other rate, as the resources do.
std::string Wave(std::size_t dataBytes, int headerRate = 8012) {
    // Little-endian, as RIFF sizes are; each char keeps only the low eight bits of its shift. 1602
    // is 0x642 and becomes 42 06 00 00.
    auto le32 = [](std::uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    // A 16-byte PCM format: tag 1, one channel, the rate, bytes per second (rate * 2), 2 bytes per
    // frame, 16 bits. The brace lists keep the zero bytes at which a C string would end.
    std::string fmt = "fmt " + le32(16) + std::string{1, 0, 1, 0} + le32(headerRate) +
                      le32(headerRate * 2) + std::string{2, 0, 16, 0};
    // Placed between format and data, so the parser has to step over a chunk it does not need by
    // its size instead of expecting the data at a fixed offset.
    std::string list = "LIST" + le32(4) + "INFO";
    std::string data =
        "data" + le32(static_cast<std::uint32_t>(dataBytes)) + std::string(dataBytes, '\x11');
    std::string body = "WAVE" + fmt + list + data;
    // The RIFF size counts everything after itself, "WAVE" included: 58 for Wave(10), in a file of
    // 66 bytes.
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

class SoundPlayerTest : public ::testing::Test {
  protected:
    // The files are named by the ids the tests play. The tones state 8012 Hz in their headers, yet
    // the expected opens say 8000/1/16: the window plays tones in a fixed format and not in the
    // header's.
    SoundPlayerTest() {
        for (int id : {143, 144, 145, 146})
            hbtest::WriteBytes(folder_.File(std::to_string(id) + ".wav"), Wave(1602));
        hbtest::WriteBytes(folder_.File("195.wav"), Wave(189932, 11025));
    }
    std::unique_ptr<CSoundPlayerWnd> Make(const QString& device = QStringLiteral("dev")) {
        // The window goes on using the fixture's backend, and its error callback captures the
        // fixture, so it must be destroyed before the fixture. Being a local of each test, it is.
        return std::make_unique<CSoundPlayerWnd>(backend_, resources_, device,
                                                 [this] { ++waveOutErrors_; });
    }
    // Empties the log as it returns it, so each expectation sees only the calls made since the
    // last one.
    std::vector<std::string> TakeLog() { return std::exchange(backend_.log, {}); }

    hbtest::TempFolder folder_;
    CWaveResources resources_{QString::fromStdString(folder_.Path().string())};
    FakeAudioBackend backend_;
    int waveOutErrors_ = 0;
};

TEST_F(SoundPlayerTest, KeysDuringATonePlayOnlyTheLastAfterTheCompletion) {
    auto w = Make();
    EXPECT_EQ(w->PlayTone(143), 1);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"open out0 8000/1/16 1602"});
    // Two more keys before the completion is handled: the first is dropped.
    EXPECT_EQ(w->PlayTone(144), 1);
    EXPECT_EQ(w->PlayTone(145), 1);
    // Each key resets the device; the one completion starts the last key.
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"reset out0 8000/1/16 1602", "reset out0 8000/1/16 1602"}));
    // Resetting a device does not close it. Its completion waits in the backend until it is
    // delivered here, and only then is the old stream closed and the next tone opened.
    backend_.Deliver();
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"close out0 8000/1/16 1602", "open out0 8000/1/16 1602"}));
    // The tone ends by itself: nothing pending, nothing more.
    backend_.lastOutput->Complete();
    backend_.Deliver();
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"close out0 8000/1/16 1602"});
    EXPECT_EQ(w->PlayTone(146), 1);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"open out0 8000/1/16 1602"});
}

TEST_F(SoundPlayerTest, AMissingToneGivesZeroAndAFailedOpenDoesNotBlockLaterTones) {
    auto w = Make();
    EXPECT_EQ(w->PlayTone(999), 0);
    // The return value tells whether the tone's file was found, not whether it sounds: with the
    // open failing, PlayTone still gives 1.
    backend_.outputResult = -9985;
    EXPECT_EQ(w->PlayTone(143), 1);
    backend_.outputResult = kAudioOk;
    TakeLog();
    EXPECT_EQ(w->PlayTone(144), 1);
    // An open and not a reset: the failed stream was not kept as the one playing, otherwise this
    // tone would wait for a completion that cannot come.
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"open out0 8000/1/16 1602"});
}

TEST_F(SoundPlayerTest, DeviceIsChosenByNameElseTheFirstOutputElseNone) {
    // The numbers after the name are input channels, output channels and rate. "mic only" has no
    // outputs, so even when asked for by name it gives way to "a", the first output, at index 1.
    backend_.devices = {{"mic only", 1, 0, 44100}, {"a", 0, 2, 44100}, {"b", 2, 2, 44100}};
    EXPECT_EQ(Make(QStringLiteral("b"))->DeviceIndex(), 2);
    EXPECT_EQ(Make(QStringLiteral("mic only"))->DeviceIndex(), 1);
    EXPECT_EQ(Make(QStringLiteral("gone"))->DeviceIndex(), 1);
    backend_.devices = {{"mic only", 1, 0, 44100}};
    auto none = Make();
    EXPECT_EQ(none->DeviceIndex(), -1);
    TakeLog();
    // With no output at all the tone is still found and gives 1, but nothing is opened.
    EXPECT_EQ(none->PlayTone(143), 1);
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(SoundPlayerTest, TheDeviceIsLookedUpWhenFirstNeededAndOnce) {
    auto w = Make();
    EXPECT_EQ(backend_.listings, 0); // making the window starts no sound system
    EXPECT_EQ(w->PlayTone(143), 1);
    EXPECT_EQ(w->DeviceIndex(), 0);
    // The tone looked the device up, and DeviceIndex reused that answer; a second listing would
    // count 2.
    EXPECT_EQ(backend_.listings, 1);
}

TEST_F(SoundPlayerTest, RingLoopsRestartsAndStops) {
    auto w = Make();
    EXPECT_EQ(w->PlayRingtone(195), 1);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"open out0 loop 11025/1/16 189932"});
    // A tone sounds beside the ring.
    EXPECT_EQ(w->PlayTone(143), 1);
    TakeLog();
    // A ring that is already playing is closed before the new one opens, so two loops are not
    // heard together.
    EXPECT_EQ(w->PlayRingtone(195), 1);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"close out0 loop 11025/1/16 189932",
                                                   "open out0 loop 11025/1/16 189932"}));
    EXPECT_EQ(w->StopRingtone(), 1);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"close out0 loop 11025/1/16 189932"});
    // Stopping with no ring playing also gives 1 and does not touch the device.
    EXPECT_EQ(w->StopRingtone(), 1);
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(SoundPlayerTest, RingNeedsElevenKilohertzMonoSixteenBit) {
    auto w = Make();
    backend_.outputSupports = [](int, const PcmFormat& f) { return f.rate != 11025; };
    // A device that answers "not supported" makes the ring fail quietly; only a query that itself
    // fails, as below, calls the error callback.
    EXPECT_EQ(w->PlayRingtone(195), 0);
    EXPECT_EQ(waveOutErrors_, 0);
    backend_.outputQueryWorks = false;
    EXPECT_EQ(w->PlayRingtone(195), 0);
    EXPECT_EQ(waveOutErrors_, 1);
    EXPECT_EQ(w->PlayRingtone(777), 0);
    EXPECT_TRUE(std::none_of(backend_.log.begin(), backend_.log.end(),
                             [](const std::string& l) { return l.rfind("open", 0) == 0; }));
}

TEST(WaveFile, FindsTheDataChunkAndRefusesDamagedFiles) {
    const std::string good = Wave(10);
    auto bytes = [](const std::string& s) {
        // The span only views the string's bytes, so a temporary passed in must last through the
        // parse; it does, because both happen in one full expression.
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()),
                                             s.size());
    };
    auto wave = ParseWave(bytes(good));
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->samples.size(), 10u);
    // The parser reports the header's own 8012 Hz; the fixed playing format is applied by the
    // window, not here.
    EXPECT_EQ(wave->format, (PcmFormat{1, 8012, 16}));
    // Truncated in the data: cut to what is there.
    auto cut = ParseWave(bytes(good.substr(0, good.size() - 4)));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->samples.size(), 6u);
    // The cuts fall inside "RIFF", right after it, inside "WAVE", after "WAVE" with no chunk,
    // after the format chunk's 8-byte header, and after the whole format chunk (12 + 8 + 16 = 36)
    // with no data chunk.
    for (std::size_t n : {0, 4, 11, 12, 20, 36})
        EXPECT_FALSE(ParseWave(bytes(good.substr(0, n)))) << n;
    std::string huge = good;
    // Makes the size 0x7FFFFFFF, far beyond the file; adding it to an offset would overflow a
    // signed 32-bit number.
    huge[16] = '\xff', huge[17] = '\xff', huge[18] = '\xff', huge[19] = '\x7f'; // fmt size
    EXPECT_FALSE(ParseWave(bytes(huge)));
    EXPECT_FALSE(ParseWave(bytes("RIFF\x04\0\0\0WAVX" + good.substr(12))));
}

} // namespace
