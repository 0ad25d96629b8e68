// Two channels in this process talk over loopback UDP, each playing the
// same speech file as its microphone and recording its speaker into a file,
// with XOR payload hooks on both ends: every codec carries RTP and RTCP
// both ways through both hooks, and each side's recording is a WAV file at
// the codec's rate. How well the speech comes through is measured in
// realtime/loopback_quality_test.cpp, where real time holds.
#include "tests/mediaengine/support/LoopbackCall.h"

#include "mediaengine/MediaEngine.h"
#include "mediaengine/Wav.h"

#include <gtest/gtest.h>

namespace mediaengine::test {
namespace {

struct CodecCase {
  const char* name;
  int rate;
};

class LoopbackCall : public ::testing::TestWithParam<CodecCase> {
 protected:
  void SetUp() override { ASSERT_EQ(TS_Init(), TS_OK); }
  void TearDown() override { TS_Exit(); }
};

TEST_P(LoopbackCall, EachSideSendsAndReceivesThroughItsHooks) {
  const CodecCase& c = GetParam();
  SpokenCall call;
  ASSERT_NO_FATAL_FAILURE(RunLoopbackCall(c.name, c.rate, call));

  for (const LoopbackSide* s : {&call.a, &call.b}) {
    EXPECT_GT(s->hooks.sendRtp.load(), 0);
    EXPECT_GT(s->hooks.receiveRtp.load(), 0);
    EXPECT_GT(s->hooks.sendRtcp.load(), 0);
    EXPECT_GT(s->hooks.receiveRtcp.load(), 0);
    const std::optional<WavAudio> recorded = ReadWav(s->speaker);
    ASSERT_TRUE(recorded.has_value()) << s->speaker;
    EXPECT_EQ(recorded->rate, c.rate);
    EXPECT_GE(recorded->samples.size(), call.spoken.size()) << "the recording ends before the speech";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, LoopbackCall,
                         ::testing::Values(CodecCase{"G.711 uLaw", 8000}, CodecCase{"ALaw", 8000},
                                           CodecCase{"T16-NB", 8000}, CodecCase{"T16-WB", 16000},
                                           CodecCase{"G.729", 8000}, CodecCase{"G.723", 8000}),
                         [](const auto& info) { return CodecTestName(info.param.name); });

} // namespace
} // namespace mediaengine::test
