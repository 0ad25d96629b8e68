/*
 * Checks the scrambling of RTP and RTCP packets, from a single 16-byte block up to whole packets.
 * RTP keeps its 12-byte header clear, scrambles whole 4-byte words and never grows on encoding;
 * RTCP keeps 8 bytes clear and pads the last packet so that the remainder is whole blocks. Apply
 * runs the encoders and decoders with a roomy output buffer, and most tests feed an encoder's
 * result to its decoder. The rest build packets by hand to pin down what each side refuses.
 */
#include "engine/voice/PayloadScrambler.h"
#include "engine/voice/ScramblerSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Uses EXPECT because ASSERT macros need a function that returns void; if the key is refused, the
// test fails but still goes on with the returned key.
ScrambleKey Key(const char* text, std::array<std::uint32_t, 4> addends) {
    ScrambleKey key;
    EXPECT_TRUE(MakeScrambleKey(text, addends, key));
    return key;
}

// Key text "0123456789ABCDEF" and the block 00 01 .. 0F, worked out by hand:
//   W0 = 00010203, K0 = 33323130 (little-endian from "0123"):
//        NOT W0 = FFFEFDFC, XOR K0 = CCCCCCCC, minus A0 = 1 -> CCCCCCCB
//   W1 = 04050607, K1 = 37363534: CCCCCCCC minus 2 -> CCCCCCCA
//   W2 = 08090A0B, K2 = 42413938: F7F6F5F4 XOR K2 = B5B7CCCC, minus 10000000
//        -> A5B7CCCC
//   W3 = 0C0D0E0F, K3 = 46454443: F3F2F1F0 XOR K3 = B5B7B5B3, minus CCCCCCCD
//        wraps -> E8EAE8E6
// Had the key words been read big-endian, W0 would give CFCFCFCF - 1.
const std::array<std::uint32_t, 4> kVectorAddends = {1, 2, 0x10000000, 0xCCCCCCCD};
const Bytes kVectorPlain = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                            0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
const Bytes kVectorScrambled = {0xCC, 0xCC, 0xCC, 0xCB, 0xCC, 0xCC, 0xCC, 0xCA,
                                0xA5, 0xB7, 0xCC, 0xCC, 0xE8, 0xEA, 0xE8, 0xE6};

ScrambleKey VectorKey() {
    return Key("0123456789ABCDEF", kVectorAddends);
}

// 0x80 is version 2 with no extension and no contributing sources, so the payload starts at byte
// 12. Padding adds bit 0x20, giving 0xA0.
Bytes RtpHeader(bool padding = false) {
    return {static_cast<std::uint8_t>(padding ? 0xA0 : 0x80),
            0x00,
            0x12,
            0x34,
            0x00,
            0x00,
            0x01,
            0xE0,
            0xDE,
            0xAD,
            0xBE,
            0xEF};
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One RTCP packet of `size` bytes (a multiple of 4) with a valid header.
Bytes RtcpPacket(std::uint8_t type, std::size_t size, std::uint8_t fill) {
    // The length field counts 32-bit words minus one: 52 bytes give 52 / 4 - 1 = 12. A size below
    // 4 would wrap here and leave no room for the header written next.
    Bytes p(size, fill);
    const std::size_t words = size / 4 - 1;
    p[0] = 0x81;
    p[1] = type;
    p[2] = static_cast<std::uint8_t>(words >> 8);
    p[3] = static_cast<std::uint8_t>(words);
    return p;
}

struct Result {
    bool handled = false;
    Bytes packet;
};

// Calls one encoder or decoder with an output buffer `room` bytes larger than the input, so RTCP
// padding fits. The 0x5A filler makes bytes that were counted but not written stand out. On
// refusal the returned packet stays empty.
template <typename Op>
Result Apply(Op op, const ScrambleKey& key, const Bytes& in, std::size_t room = 64) {
    Bytes out(in.size() + room, 0x5A);
    std::size_t outLen = 0;
    Result r;
    r.handled = op(key, in, out, &outLen);
    if (r.handled) {
        // Checked before the resize, which would otherwise quietly extend the buffer to cover an
        // overlong result.
        EXPECT_LE(outLen, out.size());
        out.resize(outLen);
        r.packet = out;
    }
    return r;
}

TEST(ScrambleBlockTest, KnownVectorAndInverse) {
    const ScrambleKey key = VectorKey();
    Bytes block = kVectorPlain;
    ScrambleBlock(std::span<std::uint8_t, 16>(block.data(), 16), key);
    EXPECT_EQ(block, kVectorScrambled);
    UnscrambleBlock(std::span<std::uint8_t, 16>(block.data(), 16), key);
    EXPECT_EQ(block, kVectorPlain);
}

TEST(ScrambleBlockTest, RandomBlocksComeBackOnlyWithTheirKey) {
    const ScramblerKeys keys = MakeScramblerKeys({});
    // A fixed seed gives the same blocks on every run, so a failure can be repeated.
    std::mt19937 rng(4711);
    for (int round = 0; round < 200; ++round) {
        Bytes plain(16);
        for (auto& b : plain) {
            b = static_cast<std::uint8_t>(rng());
        }
        Bytes block = plain;
        ScrambleBlock(std::span<std::uint8_t, 16>(block.data(), 16), keys.rtp);
        EXPECT_NE(block, plain);
        Bytes wrong = block;
        // Unscrambling with the other key also shows that the default RTP and RTCP keys differ.
        UnscrambleBlock(std::span<std::uint8_t, 16>(wrong.data(), 16), keys.rtcp);
        EXPECT_NE(wrong, plain);
        UnscrambleBlock(std::span<std::uint8_t, 16>(block.data(), 16), keys.rtp);
        EXPECT_EQ(block, plain);
    }
}

TEST(ScrambleKeyTest, KeyTextMustBeSixteenBytes) {
    ScrambleKey key;
    // Sentinel words: a refused key text must leave the output key as it was. The texts tried are
    // 15 and 17 bytes long, one either side of the limit.
    key.words = {7, 7, 7, 7};
    EXPECT_FALSE(MakeScrambleKey("0123456789ABCDE", kVectorAddends, key));
    EXPECT_FALSE(MakeScrambleKey("0123456789ABCDEFG", kVectorAddends, key));
    EXPECT_EQ(key.words[0], 7u);

    ScramblerSettings bad;
    // A configured key of the wrong length does not fail the whole set; the default RTP key takes
    // its place.
    bad.rtpKey = "short";
    const ScramblerKeys fallback = MakeScramblerKeys(bad);
    const ScramblerKeys defaults = MakeScramblerKeys({});
    EXPECT_EQ(fallback.rtp.words, defaults.rtp.words);
}

TEST(EncodeRtpTest, ScramblesWholeWordsAfterTheHeader) {
    const ScrambleKey key = VectorKey();
    // 16-byte block, then a fifth word (position 0 again), then 3 bytes of a
    // partial word that stay as they are.
    const Bytes payload =
        Concat(Concat(kVectorPlain, {0x00, 0x01, 0x02, 0x03}), {0x61, 0x62, 0x63});
    // Key words repeat every 16 bytes, so the fifth word, equal to the first, also becomes CC CC
    // CC CB.
    const Result r = Apply(EncodeRtp, key, Concat(RtpHeader(), payload));
    ASSERT_TRUE(r.handled);
    const Bytes expected =
        Concat(Concat(Concat(RtpHeader(), kVectorScrambled), {0xCC, 0xCC, 0xCC, 0xCB}),
               {0x61, 0x62, 0x63});
    EXPECT_EQ(r.packet, expected);
}

TEST(EncodeRtpTest, LengthTable) {
    const ScrambleKey key = MakeScramblerKeys({}).rtp;
    struct Case {
        std::size_t length;
        bool handled;
    };
    // A bare 12-byte header is refused, since there is no payload. 13 and 15 bytes are handled
    // although they hold no whole word, so their payload passes unchanged; 16 is the first length
    // with a word to scramble.
    for (const Case c : {Case{0, false}, Case{11, false}, Case{12, false}, Case{13, true},
                         Case{15, true}, Case{16, true}, Case{12 + 480, true}, Case{4096, true}}) {
        SCOPED_TRACE(c.length);
        Bytes packet(c.length, 0x42);
        // The min keeps the copy inside packets shorter than a header, such as the 0 and 11 byte
        // cases.
        std::copy_n(RtpHeader().begin(), std::min<std::size_t>(12, c.length), packet.begin());
        const Result enc = Apply(EncodeRtp, key, packet);
        ASSERT_EQ(enc.handled, c.handled);
        if (!c.handled) {
            EXPECT_FALSE(Apply(DecodeRtp, key, packet).handled);
            continue;
        }
        ASSERT_EQ(enc.packet.size(), c.length);
        EXPECT_TRUE(std::equal(packet.begin(), packet.begin() + 12, enc.packet.begin()));
        // Rounds the payload down to whole words: length 15 gives 3 / 4 * 4 = 0, and length 16
        // gives 4.
        const std::size_t whole = (c.length - 12) / 4 * 4;
        for (std::size_t i = 12; i < 12 + whole; i += 4) {
            EXPECT_FALSE(
                std::equal(packet.begin() + i, packet.begin() + i + 4, enc.packet.begin() + i))
                << "word at " << i << " left plain";
        }
        EXPECT_TRUE(
            std::equal(packet.begin() + 12 + whole, packet.end(), enc.packet.begin() + 12 + whole));
        const Result dec = Apply(DecodeRtp, key, enc.packet);
        ASSERT_TRUE(dec.handled);
        EXPECT_EQ(dec.packet, packet);
    }
}

TEST(EncodeRtpTest, OutputTooSmallIsNotHandled) {
    const ScrambleKey key = VectorKey();
    const Bytes packet = Concat(RtpHeader(), kVectorPlain);
    // RTP output is as long as its input, so 27 bytes for a 28-byte packet is short by exactly
    // one.
    Bytes out(packet.size() - 1);
    // A sentinel: neither refusal may write the length.
    std::size_t outLen = 99;
    EXPECT_FALSE(EncodeRtp(key, packet, out, &outLen));
    EXPECT_FALSE(DecodeRtp(key, packet, out, &outLen));
    EXPECT_EQ(outLen, 99u);
}

// An RTP packet with padding: `payload` bytes of audio, then `padding` bytes
// whose last one holds `count`.
Bytes PaddedRtp(std::size_t payload, std::size_t padding, std::uint8_t count) {
    // The count is written last and need not match `padding`, which lets tests build false counts.
    // `padding` must be at least 1, or the count would overwrite a payload or header byte.
    Bytes packet = RtpHeader(true);
    packet.resize(12 + payload, 0x33);
    packet.resize(12 + payload + padding, 0);
    packet.back() = count;
    return packet;
}

TEST(DecodeRtpTest, PaddingCountIsCheckedBeforeUse) {
    const ScrambleKey key = MakeScramblerKeys({}).rtp;
    struct Case {
        std::size_t payload, padding;
        std::uint8_t count;
        bool handled;
        std::size_t length;
    };
    // Padding counts against everything after the header: {4, 4, 9} has 8 such bytes, so 9 is one
    // too many. In {3, 2, 1} those 5 bytes make one whole word and one clear byte holding the
    // count; removing it leaves 12 + 4.
    const Case cases[] = {
        {16, 4, 4, true, 12 + 16}, // the usual: 4 padding bytes
        {0, 8, 8, true, 12},       // everything after the header is padding
        {3, 2, 1, true, 12 + 4},   // count in a trailing partial word
        {16, 4, 0, false, 0},      // count 0
        {4, 4, 9, false, 0},       // count beyond the payload
        {0, 1, 255, false, 0},     // count far beyond the packet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.payload << "+" << c.padding << " count " << int(c.count));
        const Bytes plain = PaddedRtp(c.payload, c.padding, c.count);
        const Result enc = Apply(EncodeRtp, key, plain);
        // The encoder takes even the false counts; only the decoder judges them.
        ASSERT_TRUE(enc.handled);
        const Result dec = Apply(DecodeRtp, key, enc.packet);
        ASSERT_EQ(dec.handled, c.handled);
        if (c.handled) {
            ASSERT_EQ(dec.packet.size(), c.length);
            EXPECT_EQ(dec.packet[0], 0x80) << "padding bit not cleared";
            // Byte 0 is left out because it changes from 0xA0 to 0x80. The range ends with the
            // decoded packet, which is shorter than the plain one by the padding.
            EXPECT_TRUE(std::equal(dec.packet.begin() + 1, dec.packet.end(), plain.begin() + 1));
        }
    }
}

TEST(EncodeRtcpTest, SenderReportIsPaddedToWholeBlocks) {
    const ScrambleKey key = MakeScramblerKeys({}).rtcp;
    // Sender report with one report block: 28 + 24 = 52 bytes, length field 12.
    const Bytes sr = RtcpPacket(200, 52, 0x77);
    const Result enc = Apply(EncodeRtcp, key, sr);
    ASSERT_TRUE(enc.handled);
    // 52 - 8 = 44 bytes follow the clear part; the next multiple of 16 is 48, so 4 bytes are
    // added.
    ASSERT_EQ(enc.packet.size(), 56u);
    // The first 8 bytes stay readable: padding bit set, length raised by one.
    EXPECT_EQ(enc.packet[0], 0xA1);
    EXPECT_EQ(enc.packet[1], 200);
    EXPECT_EQ(enc.packet[2], 0);
    EXPECT_EQ(enc.packet[3], 13);
    EXPECT_TRUE(std::equal(sr.begin() + 4, sr.begin() + 8, enc.packet.begin() + 4));

    // Undoes the three blocks by hand instead of through DecodeRtcp, so an error shared by encoder
    // and decoder cannot hide.
    Bytes body(enc.packet.begin() + 8, enc.packet.end());
    for (std::size_t i = 0; i < body.size(); i += 16) {
        UnscrambleBlock(std::span<std::uint8_t, 16>(body.data() + i, 16), key);
    }
    EXPECT_TRUE(std::equal(sr.begin() + 8, sr.end(), body.begin()));
    // The padding is filled with 0x11 and its last byte holds the count, here 4.
    EXPECT_EQ(Bytes(body.end() - 4, body.end()), (Bytes{0x11, 0x11, 0x11, 0x04}));

    const Result dec = Apply(DecodeRtcp, key, enc.packet);
    ASSERT_TRUE(dec.handled);
    // Full equality means the decoder also cleared the padding bit and put the length field back
    // from 13 to 12.
    EXPECT_EQ(dec.packet, sr);
}

TEST(EncodeRtcpTest, CompoundRoundTrips) {
    const ScrambleKey key = MakeScramblerKeys({}).rtcp;
    struct Case {
        const char* name;
        Bytes compound;
        std::size_t encodedSize;
    };
    const Case cases[] = {
        // 8 + 32: no padding, two blocks scrambled.
        {"sr+sdes 40", Concat(RtcpPacket(200, 28, 1), RtcpPacket(202, 12, 2)), 40},
        // Only the last packet (the SDES) is padded, by 12 bytes.
        {"rr+sdes 44", Concat(RtcpPacket(201, 32, 3), RtcpPacket(202, 12, 4)), 56},
        // Three packets, padded by 4.
        {"sr+sdes+bye 52",
         Concat(Concat(RtcpPacket(200, 28, 5), RtcpPacket(202, 16, 6)), RtcpPacket(203, 8, 7)), 56},
        // Just over the clear limit: an RR with 16 bytes gets 8 of padding.
        {"rr 16", RtcpPacket(201, 16, 8), 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result enc = Apply(EncodeRtcp, key, c.compound);
        ASSERT_TRUE(enc.handled);
        ASSERT_EQ(enc.packet.size(), c.encodedSize);
        // Only the type byte is compared, because a lone packet such as "rr 16" has its first byte
        // and length changed by padding.
        EXPECT_TRUE(
            std::equal(c.compound.begin() + 1, c.compound.begin() + 2, enc.packet.begin() + 1));
        // Bytes 8 to 15 are half of the first scrambled block, so equality would mean the body was
        // sent plain.
        EXPECT_NE(Bytes(enc.packet.begin() + 8, enc.packet.begin() + 16),
                  Bytes(c.compound.begin() + 8, c.compound.begin() + 16));
        const Result dec = Apply(DecodeRtcp, key, enc.packet);
        ASSERT_TRUE(dec.handled);
        EXPECT_EQ(dec.packet, c.compound);
    }
}

TEST(EncodeRtcpTest, RefusesWhatCannotBePadded) {
    const ScrambleKey key = MakeScramblerKeys({}).rtcp;
    Bytes alreadyPadded = RtcpPacket(200, 52, 0);
    alreadyPadded[0] |= 0x20;
    Bytes wrongVersion = RtcpPacket(200, 52, 0);
    wrongVersion[0] = 0x41;
    Bytes tooLong = RtcpPacket(200, 52, 0);
    // 13 claims (13 + 1) * 4 = 56 bytes where only 52 exist.
    tooLong[3] = 13;
    Bytes tail = Concat(RtcpPacket(200, 28, 0), Bytes{0x81, 0xCA}); // 30 bytes, a header cut short
    struct Case {
        const char* name;
        Bytes compound;
    };
    // The 8 and 12 byte packets have valid headers but are too short to encode, while 16 bytes are
    // accepted in CompoundRoundTrips. The 13-byte case is not a multiple of 4.
    const Case cases[] = {
        {"header only", RtcpPacket(201, 8, 0)},
        {"12 bytes", RtcpPacket(201, 12, 0)},
        {"last packet already padded", alreadyPadded},
        {"version 1", wrongVersion},
        {"length beyond the compound", tooLong},
        {"cut header at the end", tail},
        {"odd size", Bytes(13, 0x80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Apply(EncodeRtcp, key, c.compound).handled);
    }
}

TEST(EncodeRtcpTest, OutputMustHoldThePadding) {
    const ScrambleKey key = MakeScramblerKeys({}).rtcp;
    const Bytes sr = RtcpPacket(200, 52, 0x77);
    // One byte less than the 56 that the padded report needs, though more than the 52 of the
    // input.
    Bytes out(55);
    std::size_t outLen = 0;
    EXPECT_FALSE(EncodeRtcp(key, sr, out, &outLen));
    // Input size plus kScramblerMaxGrowth is how a caller can size the output without working out
    // the padding.
    out.resize(52 + kScramblerMaxGrowth);
    EXPECT_TRUE(EncodeRtcp(key, sr, out, &outLen));
    EXPECT_EQ(outLen, 56u);
}

// Scrambles `plain` (8 clear bytes then whole blocks) as a sender would,
// without the encoder's checks, to make hostile input for the decoder.
Bytes ScrambleRaw(Bytes plain, const ScrambleKey& key) {
    // Bytes after the last whole block stay plain: a 52-byte packet has two blocks scrambled and
    // 12 bytes left over.
    for (std::size_t i = 8; i + 16 <= plain.size(); i += 16) {
        ScrambleBlock(std::span<std::uint8_t, 16>(plain.data() + i, 16), key);
    }
    return plain;
}

TEST(DecodeRtcpTest, RefusesBadCompounds) {
    const ScrambleKey key = MakeScramblerKeys({}).rtcp;
    // 56 bytes are 8 clear ones plus three blocks, so the size check passes and the count alone
    // decides. The count sits in the last block, so the decoder can read it only after
    // unscrambling.
    auto padded = [](std::uint8_t count) {
        Bytes p = RtcpPacket(200, 56, 0);
        p[0] |= 0x20;
        p.back() = count;
        return p;
    };
    Bytes wrongVersion = RtcpPacket(200, 56, 0);
    wrongVersion[0] = 0xC1;
    Bytes shortLength = RtcpPacket(200, 56, 0);
    shortLength[3] = 11; // 48 bytes, then 8 bytes of nothing
    struct Case {
        const char* name;
        Bytes wire;
    };
    // In a 56-byte packet a count of 53 leaves 3 bytes, less than the 4-byte header, and 200
    // exceeds the packet. The 12-byte case goes in raw because it holds no whole block to
    // scramble.
    const Case cases[] = {
        {"not whole blocks", ScrambleRaw(RtcpPacket(200, 52, 0), key)},
        {"12 bytes", RtcpPacket(201, 12, 0)},
        {"padding count 0", ScrambleRaw(padded(0), key)},
        {"padding eats the header", ScrambleRaw(padded(53), key)},
        {"padding beyond the packet", ScrambleRaw(padded(200), key)},
        {"version 3", ScrambleRaw(wrongVersion, key)},
        {"length fields do not add up", ScrambleRaw(shortLength, key)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Apply(DecodeRtcp, key, c.wire).handled);
    }
    // The largest count that leaves the header is accepted.
    const Result edge = Apply(DecodeRtcp, key, ScrambleRaw(padded(52), key));
    ASSERT_TRUE(edge.handled);
    // 56 - 52 leaves just the header. Its padding bit is cleared, giving 0x81, and its length
    // field becomes 4 / 4 - 1 = 0.
    EXPECT_EQ(edge.packet.size(), 4u);
    EXPECT_EQ(edge.packet[0], 0x81);
    EXPECT_EQ(edge.packet[3], 0);
}

} // namespace
} // namespace engine
