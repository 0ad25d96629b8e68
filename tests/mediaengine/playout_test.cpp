// The receive side's jitter buffer and the send side's packing, driven
// directly: packets out of order are played in order, a missing packet is
// concealed for its own length only, late and duplicate packets are
// refused, a new sender starts over; packets hold whole codec frames.
#include "mediaengine/BuiltinCodecs.h"
#include "mediaengine/G711Ulaw.h"
#include "mediaengine/MediaSession.h"
#include "mediaengine/ReceiveSide.h"
#include "mediaengine/RtpPacket.h"
#include "mediaengine/SendSide.h"

#include <gtest/gtest.h>

namespace mediaengine {
namespace {

// A 60 ms mu-law packet whose samples all hold `level`.
std::vector<uint8_t> Packet(uint16_t seq, uint32_t ts, int16_t level, uint32_t ssrc = 1) {
  RtpHeader h;
  h.payloadType = 0;
  h.sequence = seq;
  h.timestamp = ts;
  h.ssrc = ssrc;
  std::vector<uint8_t> out;
  BuildRtp(h, std::vector<uint8_t>(480, LinearToUlaw(level)), out);
  return out;
}

// Plays `frames` 20 ms frames and returns the middle sample of each.
std::vector<int> Play(ReceiveSide& r, int frames) {
  std::vector<int> levels;
  std::vector<int16_t> frame(160);
  for (int i = 0; i < frames; ++i) {
    r.Pull(frame);
    levels.push_back(frame[80]);
  }
  return levels;
}

ReceiveSide MakeReceiver(bool concealment = true) {
  ReceiveSide r(8000, MakeDecoderFactory({}));
  r.SetSettings(PlayoutSettings{2000, false, concealment});
  return r;
}

TEST(Playout, ReorderedPacketsPlayInOrder) {
  ReceiveSide r = MakeReceiver();
  const int16_t a = UlawToLinear(LinearToUlaw(1000)), b = UlawToLinear(LinearToUlaw(2000)),
                c = UlawToLinear(LinearToUlaw(3000));
  ASSERT_TRUE(r.OnRtp(Packet(1, 0, 1000), 0));
  ASSERT_TRUE(r.OnRtp(Packet(3, 960, 3000), 0));
  ASSERT_TRUE(r.OnRtp(Packet(2, 480, 2000), 0));
  EXPECT_EQ(Play(r, 9), (std::vector<int>{a, a, a, b, b, b, c, c, c}));
}

TEST(Playout, LostPacketIsConcealedForItsLengthOnly) {
  ReceiveSide r = MakeReceiver(false); // concealment off: the gap is silence
  const int16_t a = UlawToLinear(LinearToUlaw(1000)), c = UlawToLinear(LinearToUlaw(3000));
  ASSERT_TRUE(r.OnRtp(Packet(1, 0, 1000), 0));
  ASSERT_TRUE(r.OnRtp(Packet(3, 960, 3000), 0));
  EXPECT_EQ(Play(r, 9), (std::vector<int>{a, a, a, 0, 0, 0, c, c, c}));
}

TEST(Playout, ConcealmentFadesTheLastAudio) {
  ReceiveSide r = MakeReceiver(true);
  ASSERT_TRUE(r.OnRtp(Packet(1, 0, 8000), 0));
  ASSERT_TRUE(r.OnRtp(Packet(3, 960, 8000), 0));
  const std::vector<int> levels = Play(r, 9);
  EXPECT_GT(levels[3], 0);
  EXPECT_LT(levels[3], levels[2]);
  EXPECT_LE(levels[5], levels[4]);
}

TEST(Playout, LateDuplicateAndForeignPacketsAreRefused) {
  ReceiveSide r = MakeReceiver();
  ASSERT_TRUE(r.OnRtp(Packet(5, 4800, 1000), 0));
  EXPECT_FALSE(r.OnRtp(Packet(5, 4800, 1000), 0)) << "duplicate";
  Play(r, 3);
  EXPECT_FALSE(r.OnRtp(Packet(4, 4320, 1000), 0)) << "its time has passed";
  RtpHeader h;
  h.payloadType = 96; // no codec of that type here
  std::vector<uint8_t> foreign;
  BuildRtp(h, std::vector<uint8_t>(10), foreign);
  EXPECT_FALSE(r.OnRtp(foreign, 0));
  h.payloadType = 101; // telephone events are taken and not played
  BuildRtp(h, std::vector<uint8_t>(4), foreign);
  EXPECT_TRUE(r.OnRtp(foreign, 0));
}

TEST(Playout, NewSenderStartsOver) {
  ReceiveSide r = MakeReceiver();
  ASSERT_TRUE(r.OnRtp(Packet(100, 100000, 1000, 1), 0));
  Play(r, 3);
  // Another SSRC with timestamps far behind is a new stream, not late.
  ASSERT_TRUE(r.OnRtp(Packet(1, 0, 2000, 2), 0));
  EXPECT_EQ(Play(r, 1)[0], UlawToLinear(LinearToUlaw(2000)));
}

TEST(Playout, SilenceBeforeTheFirstPacket) {
  ReceiveSide r = MakeReceiver();
  EXPECT_EQ(Play(r, 2), (std::vector<int>{0, 0}));
}

struct PackingCase {
  const char* codec;
  int packetTime8k;
  size_t samples; // per packet
};

class Packing : public ::testing::TestWithParam<PackingCase> {};

TEST_P(Packing, PacketsHoldWholeFrames) {
  const PackingCase& c = GetParam();
  SendSide send(1, 0, 0);
  const auto spec = std::find_if(BuiltinCodecs().begin(), BuiltinCodecs().end(),
                                 [&](const CodecSpec& s) { return s.name == c.codec; });
  ASSERT_NE(spec, BuiltinCodecs().end());
  send.SetCodec(*spec, MakeBuiltinEncoder(c.codec));
  send.SetPacketTime(c.packetTime8k);
  EXPECT_EQ(send.packetSamples(), c.samples);
  std::vector<std::vector<uint8_t>> out;
  const std::vector<int16_t> frame(160, 0);
  for (int i = 0; i < 30; ++i) {
    send.OnFrame(frame, out);
  }
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(ParseRtp(out[1])->header.timestamp - ParseRtp(out[0])->header.timestamp, c.samples);
}

INSTANTIATE_TEST_SUITE_P(Codecs, Packing,
                         ::testing::Values(PackingCase{"G.711 uLaw", 480, 480}, PackingCase{"G.711 uLaw", 160, 160},
                                           PackingCase{"G.729", 160, 160}, PackingCase{"G.729", 100, 80},
                                           PackingCase{"G.723", 480, 480}, PackingCase{"G.723", 160, 240},
                                           PackingCase{"ALaw", 5000, 960}));

} // namespace
} // namespace mediaengine
