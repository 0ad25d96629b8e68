// Packet codecs: RTP parsing refuses anything that does not fit inside the
// datagram; RTCP compounds round-trip and bad ones are refused; G.711
// laws keep their reference points.
#include "mediaengine/G711Alaw.h"
#include "mediaengine/G711Ulaw.h"
#include "mediaengine/Rtcp.h"
#include "mediaengine/RtpPacket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mediaengine {
namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
  std::vector<uint8_t> v;
  for (int x : b) v.push_back(static_cast<uint8_t>(x));
  return v;
}

const std::vector<uint8_t> kHeader = Bytes({0x80, 0x00, 0x00, 0x07, 0, 0, 0x01, 0xE0, 1, 2, 3, 4});

TEST(RtpParse, ReadsTheFixedHeader) {
  std::vector<uint8_t> d = kHeader;
  d[1] = 0x80 | 18;
  d.insert(d.end(), {9, 8, 7});
  const auto p = ParseRtp(d);
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->header.marker);
  EXPECT_EQ(p->header.payloadType, 18);
  EXPECT_EQ(p->header.sequence, 7);
  EXPECT_EQ(p->header.timestamp, 480u);
  EXPECT_EQ(p->header.ssrc, 0x01020304u);
  EXPECT_EQ(std::vector<uint8_t>(p->payload.begin(), p->payload.end()), Bytes({9, 8, 7}));
}

TEST(RtpParse, SkipsCsrcExtensionAndPadding) {
  std::vector<uint8_t> d = kHeader;
  d[0] = 0x80 | 0x20 | 0x10 | 1;              // padding, extension, one CSRC
  d.insert(d.end(), {0, 0, 0, 9});             // CSRC
  d.insert(d.end(), {0xBE, 0xDE, 0, 1, 1, 2, 3, 4}); // extension of one word
  d.insert(d.end(), {0x55, 0x66, 0, 2});       // payload 55 66, padding 2
  const auto p = ParseRtp(d);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(std::vector<uint8_t>(p->payload.begin(), p->payload.end()), Bytes({0x55, 0x66}));
}

TEST(RtpParse, RefusesWhatDoesNotFit) {
  struct Case {
    const char* what;
    std::vector<uint8_t> datagram;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"11 bytes", std::vector<uint8_t>(kHeader.begin(), kHeader.end() - 1)});
  auto v1 = kHeader; v1[0] = 0x40; cases.push_back({"version 1", v1});
  auto v3 = kHeader; v3[0] = 0xC0; cases.push_back({"version 3", v3});
  auto csrc = kHeader; csrc[0] = 0x8F; cases.push_back({"15 CSRCs missing", csrc});
  auto ext = kHeader; ext[0] = 0x90; ext.insert(ext.end(), {0, 0, 0xFF, 0xFF}); cases.push_back({"extension too long", ext});
  auto ext2 = kHeader; ext2[0] = 0x90; ext2.insert(ext2.end(), {0, 0}); cases.push_back({"extension header cut", ext2});
  auto pad0 = kHeader; pad0[0] = 0xA0; pad0.push_back(0); cases.push_back({"padding 0", pad0});
  auto padBig = kHeader; padBig[0] = 0xA0; padBig.insert(padBig.end(), {1, 2, 4}); cases.push_back({"padding 4 of 3", padBig});
  for (const Case& c : cases) {
    EXPECT_FALSE(ParseRtp(c.datagram).has_value()) << c.what;
  }
  auto padAll = kHeader; padAll[0] = 0xA0; padAll.insert(padAll.end(), {1, 2, 3});
  EXPECT_TRUE(ParseRtp(padAll).has_value()) << "padding may take the whole payload";
}

TEST(Rtcp, SenderReportRoundTrips) {
  RtcpReport r;
  r.ssrc = 0xCAFEBABE;
  r.sender = SenderInfo{0x0102030405060708ULL, 960, 17, 8160};
  ReportBlock b;
  b.ssrc = 7;
  b.fractionLost = 12;
  b.cumulativeLost = -3;
  b.highestSequence = 70000;
  b.jitter = 33;
  b.lastSr = 0x03040506;
  b.delaySinceLastSr = 65536;
  r.block = b;
  r.cname = "voice-cafebabe";
  std::vector<uint8_t> wire;
  BuildRtcp(r, wire);
  EXPECT_EQ(wire.size() % 4, 0u);
  const auto back = ParseRtcp(wire);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->ssrc, r.ssrc);
  ASSERT_TRUE(back->sender.has_value());
  EXPECT_EQ(back->sender->ntp, r.sender->ntp);
  EXPECT_EQ(back->sender->packets, 17u);
  ASSERT_TRUE(back->block.has_value());
  EXPECT_EQ(back->block->cumulativeLost, -3);
  EXPECT_EQ(back->block->highestSequence, 70000u);
  EXPECT_EQ(back->block->fractionLost, 12);
  EXPECT_EQ(back->cname, r.cname);

  // A receiver report without blocks is 8 bytes plus the SDES.
  RtcpReport rr;
  rr.ssrc = 1;
  BuildRtcp(rr, wire);
  const auto parsed = ParseRtcp(wire);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_FALSE(parsed->sender.has_value());
  EXPECT_FALSE(parsed->block.has_value());
}

TEST(Rtcp, RefusesCompoundsThatDoNotAddUp) {
  RtcpReport r;
  r.ssrc = 1;
  r.sender = SenderInfo{};
  std::vector<uint8_t> good;
  BuildRtcp(r, good);
  auto longer = good; longer[3] += 1;
  const std::vector<uint8_t> shorter(good.begin(), good.end() - 4);
  auto version = good; version[0] = 0x40;
  auto blocks = good; blocks[0] |= 0x05; // five report blocks that are not there
  for (const auto& bad : {longer, shorter, version, blocks}) {
    EXPECT_FALSE(ParseRtcp(bad).has_value());
  }
}

TEST(G711, ReferencePointsAndRoundTrip) {
  EXPECT_EQ(LinearToUlaw(0), 0xFF);
  EXPECT_EQ(UlawToLinear(0xFF), 0);
  EXPECT_EQ(LinearToAlaw(0), 0xD5);
  EXPECT_EQ(UlawToLinear(0x00), -32124);
  EXPECT_EQ(AlawToLinear(0x2A), -32256);
  // Every code decodes to a value that encodes back to the same code.
  for (int code = 0; code < 256; ++code) {
    if (code != 0x7F) { // mu-law has two zeros; 0x7F is the negative one
      EXPECT_EQ(LinearToUlaw(UlawToLinear(uint8_t(code))), code);
    }
    EXPECT_EQ(LinearToAlaw(AlawToLinear(uint8_t(code))), code);
  }
  // Quantisation error stays within a few percent across the range.
  for (int v = 100; v < 32000; v += 97) {
    EXPECT_NEAR(UlawToLinear(LinearToUlaw(int16_t(v))), v, v * 0.07 + 8);
    EXPECT_NEAR(AlawToLinear(LinearToAlaw(int16_t(-v))), -v, v * 0.07 + 16);
  }
}

// The segment search as G.711 tables it: the first segment whose end the
// magnitude does not pass.
int Segment(int magnitude, const int (&ends)[8]) {
  int segment = 0;
  while (segment < 7 && magnitude > ends[segment]) ++segment;
  return segment;
}

uint8_t ReferenceUlaw(int sample) {
  static const int kEnds[8] = {0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF};
  const int sign = sample < 0 ? 0x80 : 0;
  const int biased = std::min(std::abs(sample), 32635) + 0x84;
  const int segment = Segment(biased, kEnds);
  return uint8_t(~(sign | (segment << 4) | ((biased >> (segment + 3)) & 0x0F)));
}

uint8_t ReferenceAlaw(int sample) {
  static const int kEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  int magnitude = sample >> 3;
  const int sign = magnitude < 0 ? 0 : 0x80;
  if (magnitude < 0) magnitude = -magnitude - 1;
  magnitude = std::min(magnitude, 0xFFF);
  const int segment = Segment(magnitude, kEnds);
  const int shift = segment == 0 ? 1 : segment;
  return uint8_t(((segment << 4) | ((magnitude >> shift) & 0x0F) | sign) ^ 0x55);
}

TEST(G711, EveryLinearSampleEncodesAsTheSegmentTablesSay) {
  int wrong = 0;
  for (int v = -32768; v <= 32767; ++v) {
    if (LinearToUlaw(int16_t(v)) != ReferenceUlaw(v) ||
        LinearToAlaw(int16_t(v)) != ReferenceAlaw(v)) {
      if (++wrong <= 5) ADD_FAILURE() << "sample " << v;
    }
  }
  EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace mediaengine
