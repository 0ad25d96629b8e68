// The recorder on a fake device: the open's format fallbacks, its exact
// error texts, the buffer and the playback of what was recorded.
#include "dialer/sound/WaveRecorder.h"
#include "tests/dialer/sound/FakeAudioBackend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using dialertest::FakeAudioBackend;

namespace {

// Collects the error texts the recorder would show in message boxes. The recorder comes last
// because it is built on the backend and its callback fills boxes.
struct Recorded {
    FakeAudioBackend backend;
    std::vector<std::string> boxes;
    CWaveRecorder recorder{backend, [this](const std::string& t) { boxes.push_back(t); }, 0};
    std::vector<std::string> Opens() const {
        std::vector<std::string> opens;
        // Keeps only the opens of input devices and cuts off "open ", so that an entry reads like
        // "in0 8000/1/16".
        for (const std::string& l : backend.log)
            if (l.rfind("open in", 0) == 0)
                opens.push_back(l.substr(5));
        return opens;
    }
};

TEST(WaveRecorder, OpenTriesTheFormatsInOrder) {
    // Seventeen opens: 8000/1/16 straight away, then twelve rows that each need their capability
    // bit, then four 8 kHz formats that need none. The first format thus comes up twice.
    const std::vector<std::string> allRows = {
        "in0 8000/1/16",  "in0 11025/1/8",  "in0 11025/1/16", "in0 22050/1/8",  "in0 22050/1/16",
        "in0 44100/1/8",  "in0 44100/1/16", "in0 11025/2/8",  "in0 11025/2/16", "in0 22050/2/8",
        "in0 22050/2/16", "in0 44100/2/8",  "in0 44100/2/16", "in0 8000/1/16",  "in0 8000/2/16",
        "in0 8000/1/8",   "in0 8000/2/8"};
    struct Case {
        const char* name;
        // The formats the device claims to have. A row whose bit is missing is skipped without an
        // open, which is why WAVE_FORMAT_2S16 alone leads from the first open directly to
        // 22050/2/16.
        std::uint32_t caps;
        // The result of the open for a given format: 0 opens it, 8 sends the recorder on to the
        // next candidate, and other errors end the search.
        std::function<int(const PcmFormat&)> answer;
        std::vector<std::string> opens;
        int result;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"first format opens", 0, [](const PcmFormat&) { return 0; }, {"in0 8000/1/16"}, 1, {}},
        {"only 22050 stereo 16: row 11 on the second open",
         WAVE_FORMAT_2S16,
         [](const PcmFormat& f) {
             // PcmFormat lists channels first and then the rate, while the log writes
             // rate/channels/bits: {2, 22050, 16} is "22050/2/16".
             return f == PcmFormat{2, 22050, 16} ? 0 : 8;
         },
         {"in0 8000/1/16", "in0 22050/2/16"},
         1,
         {}},
        {"capability without support, then 8 kHz stereo 16 of the last four",
         WAVE_FORMAT_1M08 | WAVE_FORMAT_4S16,
         [](const PcmFormat& f) {
             // Neither claimed row opens here, so the search runs on into the four final formats
             // and succeeds with the second of them.
             return f == PcmFormat{2, 8000, 16} ? 0 : 8;
         },
         {"in0 8000/1/16", "in0 11025/1/8", "in0 44100/2/16", "in0 8000/1/16", "in0 8000/2/16"},
         1,
         {}},
        {"every row capable and refused",
         0xFFF,
         [](const PcmFormat&) { return 8; },
         allRows,
         0,
         {"Error waveInOpen 8"}},
        {"device in use stops at once",
         0xFFF,
         [](const PcmFormat&) { return 32; },
         {"in0 8000/1/16"},
         0,
         {"Error waveInOpen 32 dev in use"}},
        {"another error stops at once",
         0xFFF,
         [](const PcmFormat&) { return -9996; },
         {"in0 8000/1/16"},
         0,
         {"Error waveInOpen -9996"}},
        {"an error after a fallback stops there",
         WAVE_FORMAT_1M08 | WAVE_FORMAT_1M16,
         [](const PcmFormat& f) { return f.rate == 8000 ? 8 : 32; },
         {"in0 8000/1/16", "in0 11025/1/8"},
         0,
         {"Error waveInOpen 32 dev in use"}},
    };
    for (const Case& c : cases) {
        // A fresh backend and recorder for each case, so opens, boxes and an open stream do not
        // carry over.
        Recorded r;
        r.backend.inputCaps = c.caps;
        r.backend.inputResult = c.answer;
        EXPECT_EQ(r.recorder.StartRecording(0), c.result) << c.name;
        EXPECT_EQ(r.Opens(), c.opens) << c.name;
        EXPECT_EQ(r.boxes, c.boxes) << c.name;
        EXPECT_EQ(r.recorder.Recording(), c.result == 1) << c.name;
    }
}

TEST(WaveRecorder, ACapabilityQueryThatFailsGivesZeroWithoutABox) {
    Recorded r;
    r.backend.inputQueryWorks = false;
    // The capabilities are asked for before the first open, so a failing query leaves no open in
    // the log, and unlike a failed open it shows no box.
    EXPECT_EQ(r.recorder.StartRecording(0), 0);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_TRUE(r.Opens().empty());
}

TEST(WaveRecorder, BufferStepFailuresAreShownAndRecordingGoesOn) {
    Recorded r;
    r.backend.prepareResult = 11;
    r.backend.addResult = 12;
    r.backend.startResult = 13;
    // Each of the three steps after the open reports its own error, but none undoes the open: the
    // result is still 1 and all three boxes appear in order.
    EXPECT_EQ(r.recorder.StartRecording(0), 1);
    EXPECT_EQ(r.boxes,
              (std::vector<std::string>{"Error waveInPrepareHeader 11", "Error waveInAddBuffer 12",
                                        "Error waveInStart 13"}));
    EXPECT_TRUE(r.recorder.Recording());
}

TEST(WaveRecorder, RecordsFiftyThousandBytesAndPlaysBackWhatWasRecorded) {
    Recorded r;
    int data = 0, played = 0;
    r.recorder.SetCallbacks([&] { ++data; }, [&] { ++played; });
    // Two entries share the name "mic", one with only inputs and one with only outputs. The
    // speaker between them shows that playback goes by name and does not take the first output.
    r.backend.devices = {{"mic", 1, 0, 44100}, {"spk", 0, 2, 44100}, {"mic", 0, 2, 44100}};
    ASSERT_EQ(r.recorder.StartRecording(0), 1);
    FakeAudioBackend::Stream* in = r.backend.lastInput;
    EXPECT_EQ(in->buffer.size(), RECORD_BUFFER_BYTES);
    // Only 32000 of the buffer's 50,000 bytes are filled, so the playback below has to open with
    // 32000 and not with the buffer's size.
    in->bytesDone = 32000;
    // Complete only queues the event; the callback runs in Deliver. The end of this test uses that
    // gap to close the stream in between.
    in->Complete();
    r.backend.Deliver();
    EXPECT_EQ(data, 1);
    r.recorder.StopRecording();
    EXPECT_FALSE(r.recorder.Recording());
    r.recorder.PlayRecording();
    EXPECT_TRUE(r.recorder.Playing());
    // The input-only device plays back on the output device of its name.
    EXPECT_EQ(r.backend.log.back(), "open out2 8000/1/16 32000");
    r.backend.lastOutput->Complete();
    r.backend.Deliver();
    EXPECT_EQ(played, 1);
    r.recorder.StopPlayback();
    EXPECT_FALSE(r.recorder.Playing());
    // A completion queued for a stream that is already closed is dropped.
    ASSERT_EQ(r.recorder.StartRecording(0), 1);
    r.backend.lastInput->Complete();
    r.recorder.StopRecording();
    r.backend.Deliver();
    // Still 1: the second recording's completion was queued before StopRecording but delivered
    // after it, so it must not reach the callback.
    EXPECT_EQ(data, 1);
}

} // namespace
