// Two channels in this process talk over loopback UDP (see LoopbackCall.h):
// what each side records must match what the other side sent. Measured in
// real time: a machine that cannot keep up conceals and trims, and the
// measure drops with it.
//
// Thresholds: waveform codecs are compared by the median SNR of 20 ms
// segments (each lined up within +-30 ms of the one before, so that a
// late packet or a latency trim, which shift the rest, are followed): G.711
// quantisation keeps about 35-38 dB, so 28 dB leaves room and still fails
// for any byte-order, law or gain fault (those land below 10 dB);
// L16 is lossless, 60 dB. G.729 and G.723.1 do not keep the waveform, so
// the 10 ms speech envelopes are correlated instead: vocoded speech keeps
// its envelope at r > 0.9, silence or garbage gives r < 0.3; 0.8 it is.
#include "tests/mediaengine/support/AudioCompare.h"
#include "tests/mediaengine/support/LoopbackCall.h"

#include "mediaengine/MediaEngine.h"
#include "mediaengine/Wav.h"

#include <gtest/gtest.h>

namespace mediaengine::test {
namespace {

struct CodecCase {
  const char* name;
  int rate;
  bool waveform; // SNR, else envelope correlation
  double threshold;
};

class LoopbackAudio : public ::testing::TestWithParam<CodecCase> {
 protected:
  void SetUp() override { ASSERT_EQ(TS_Init(), TS_OK); }
  void TearDown() override { TS_Exit(); }
};

void ExpectMatch(const CodecCase& c, const std::vector<int16_t>& sent, const std::string& receivedPath) {
  const std::optional<WavAudio> received = ReadWav(receivedPath);
  ASSERT_TRUE(received.has_value()) << receivedPath;
  ASSERT_EQ(received->rate, c.rate);
  if (!kRealTimeChecked) {
    return;
  }
  const int lag = FindLag(sent, received->samples, c.rate, 1000);
  if (c.waveform) {
    const double snr = MedianSegmentSnr(sent, received->samples, c.rate, lag, 30);
    EXPECT_GE(snr, c.threshold) << c.name << " lag " << lag;
  } else {
    const double r = EnvelopeCorrelation(sent, received->samples, c.rate, lag);
    EXPECT_GE(r, c.threshold) << c.name << " lag " << lag;
  }
}

TEST_P(LoopbackAudio, EachSideHearsTheOther) {
  const CodecCase& c = GetParam();
  SpokenCall call;
  ASSERT_NO_FATAL_FAILURE(RunLoopbackCall(c.name, c.rate, call));

  ExpectMatch(c, call.spoken, call.b.speaker);
  ExpectMatch(c, call.spoken, call.a.speaker);
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, LoopbackAudio,
                         ::testing::Values(CodecCase{"G.711 uLaw", 8000, true, 28.0},
                                           CodecCase{"ALaw", 8000, true, 28.0},
                                           CodecCase{"T16-NB", 8000, true, 60.0},
                                           CodecCase{"T16-WB", 16000, true, 60.0},
                                           CodecCase{"G.729", 8000, false, 0.8},
                                           CodecCase{"G.723", 8000, false, 0.8}),
                         [](const auto& info) { return CodecTestName(info.param.name); });

} // namespace
} // namespace mediaengine::test
