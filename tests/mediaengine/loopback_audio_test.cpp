// Two channels in this process talk over loopback UDP, each playing the
// same speech file as its microphone and recording its speaker into a file,
// with XOR payload hooks on both ends. What each side records must match
// what the other side sent.
//
// Thresholds: waveform codecs are compared by the median SNR of 20 ms
// segments (each lined up within +-30 ms of the one before, so that a
// late packet or a latency trim, which shift the rest, are followed): G.711
// quantisation keeps about 35-38 dB, so 28 dB leaves room and still fails
// for any byte-order, law or gain fault (those land below 10 dB);
// L16 is lossless, 60 dB. G.729 and G.723.1 do not keep the waveform, so
// the 10 ms speech envelopes are correlated instead: vocoded speech keeps
// its envelope at r > 0.9, silence or garbage gives r < 0.3; 0.8 it is.
#include "AudioCompare.h"
#include "TestSupport.h"

#include "mediaengine/MediaEngine.h"
#include "mediaengine/Wav.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

struct Side {
  int channel = 0;
  uint16_t port = 0;
  std::string speaker;
  HookCounters hooks;
};

void OpenSide(Side& side, const std::string& mic, const char* codec) {
  const std::string device = "file:" + mic + "|" + side.speaker;
  ASSERT_EQ(TSVoice_SetInputDevice(device.c_str()), TS_OK);
  ASSERT_EQ(TSVoice_SetOutputDevice(device.c_str()), TS_OK);
  ASSERT_EQ(TSVoice_CreateChannel(&side.channel), TS_OK);
  ASSERT_EQ(TSVoice_RegisterCodec(side.channel, TestPluginTable(), NewTestPluginContext(true)), TS_OK);
  ASSERT_EQ(TSVoice_RegisterCodec(side.channel, TestPluginTable(), NewTestPluginContext(false)), TS_OK);
  TSCodecFormat block{};
  block.mask = TS_ENCODER_CODEC_MASK;
  block.name = codec;
  block.option36 = TS_ENCODER_CODEC_OPTION36;
  block.option40 = TS_ENCODER_CODEC_OPTION40;
  ASSERT_EQ(TSVoice_SetEncoderParams(side.channel, &block), TS_OK);
}

void StartSide(Side& side, uint16_t remotePort) {
  TSVoiceTransportBlock t = Transport(remotePort, side.port);
  t.sendHook = XorSendHook;
  t.receiveHook = XorReceiveHook;
  t.hookContext = &side.hooks;
  t.rtcpIntervalSeconds = 1;
  ASSERT_EQ(TSVoice_StartChannel(side.channel, &t), TS_OK);
  TSDecodeSettings decode = TS_DECODE_DEFAULTS;
  ASSERT_EQ(TSVoice_SetDecodeSettings(side.channel, &decode), TS_OK);
}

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
  TempFolder tmp;
  const std::string speech = tmp.Path("speech.wav");
  ASSERT_TRUE(MakeSpeechWav(speech, c.rate)) << "espeak-ng and sox are needed";
  const std::optional<WavAudio> sent = ReadWav(speech);
  ASSERT_TRUE(sent.has_value());

  Side a, b;
  a.port = FreePortPair();
  b.port = FreePortPair();
  a.speaker = tmp.Path("a.wav");
  b.speaker = tmp.Path("b.wav");
  // A channel takes the devices selected when it starts.
  OpenSide(a, speech, c.name);
  StartSide(a, b.port);
  OpenSide(b, speech, c.name);
  StartSide(b, a.port);
  const auto playMs = static_cast<int>(sent->samples.size() * 1000 / size_t(c.rate));
  std::this_thread::sleep_for(std::chrono::milliseconds(playMs + 1500));
  ASSERT_EQ(TSVoice_StopChannel(a.channel), TS_OK);
  ASSERT_EQ(TSVoice_StopChannel(b.channel), TS_OK);

  ExpectMatch(c, sent->samples, b.speaker);
  ExpectMatch(c, sent->samples, a.speaker);
  for (const Side* s : {&a, &b}) {
    EXPECT_GT(s->hooks.sendRtp.load(), 0);
    EXPECT_GT(s->hooks.receiveRtp.load(), 0);
    EXPECT_GT(s->hooks.sendRtcp.load(), 0);
    EXPECT_GT(s->hooks.receiveRtcp.load(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, LoopbackAudio,
                         ::testing::Values(CodecCase{"G.711 uLaw", 8000, true, 28.0},
                                           CodecCase{"ALaw", 8000, true, 28.0},
                                           CodecCase{"T16-NB", 8000, true, 60.0},
                                           CodecCase{"T16-WB", 16000, true, 60.0},
                                           CodecCase{"G.729", 8000, false, 0.8},
                                           CodecCase{"G.723", 8000, false, 0.8}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

} // namespace
} // namespace mediaengine::test
