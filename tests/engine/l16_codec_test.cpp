/*
 * Checks the plug-in that carries 16-bit samples as big-endian bytes, in a wide and a narrow
 * variant, against a fake voice library. Two plain tests cover registration itself. The others run
 * once per row of kVariants: each builds an L16Variant, which registers a context and makes an
 * encoder and a decoder from it, then calls through the function tables and compares the answers
 * with the row. Info records use a mask both to ask for fields and to report which were filled.
 */
#include "engine/voice/L16Codec.h"
#include "fake_voice_engine_lib.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace engine {
namespace {

using engine::testing::FakeVoiceEngineLib;

// RegistersThroughTheLibrary spells this number out as 3 in its expected strings, so the two must
// change together.
constexpr int kChannel = 3;

// Drives the plug-in the way the library does: one registered variant, with
// an encoder and a decoder made through its tables.
class L16Variant {
  public:
    explicit L16Variant(bool wide) {
        context = RegisterL16Codec(lib, kChannel, wide);
        EXPECT_NE(context, nullptr);
        EXPECT_EQ(table.NewEncoder(context, &encoderTable, &encoder), TS_CODEC_OK);
        EXPECT_EQ(table.NewDecoder(context, &decoderTable, &decoder), TS_CODEC_OK);
    }
    // The body runs before the members are destroyed, so both coders are released while lib, and
    // with it their context, still exists.
    ~L16Variant() {
        encoderTable->ReleaseCoder(encoder);
        decoderTable->ReleaseCoder(decoder);
    }

    // Clears the whole call first, so nothing from an earlier use survives. The call only borrows
    // the vector's data, and tests pass temporaries, so call.samples must not be followed once
    // this returns.
    int Encode(const std::vector<std::int16_t>& samples, TSEncodeCall& call) {
        call = {};
        call.samples = samples.data();
        call.sampleCount = static_cast<std::int32_t>(samples.size());
        return encoderTable->Encode(encoder, &call);
    }
    int Decode(const std::vector<std::uint8_t>& bytes, TSDecodeCall& call) {
        call = {};
        call.bytes = bytes.data();
        call.byteCount = static_cast<std::int32_t>(bytes.size());
        return decoderTable->Decode(decoder, &call);
    }

    FakeVoiceEngineLib lib; // releases the context when it goes
    const TSCodecTable& table = L16CodecTable();
    void* context = nullptr;
    const TSEncoderTable* encoderTable = nullptr;
    const TSDecoderTable* decoderTable = nullptr;
    void* encoder = nullptr;
    void* decoder = nullptr;
};

TEST(L16CodecTest, RegistersThroughTheLibrary) {
    FakeVoiceEngineLib lib;
    void* wide = RegisterL16Codec(lib, kChannel, true);
    void* narrow = RegisterL16Codec(lib, kChannel, false);
    // ElementsAre also fails on an extra call or a changed order.
    EXPECT_THAT(lib.calls,
                ::testing::ElementsAre("RegisterCodec(3, L16-WB)", "RegisterCodec(3, L16-NB)"));
    EXPECT_THAT(lib.Contexts(kChannel), ::testing::ElementsAre(wide, narrow));
}

TEST(L16CodecTest, RefusedRegistrationFreesTheContext) {
    FakeVoiceEngineLib lib;
    lib.registerResult = TS_ERR_DUPLICATE;
    // The leak checker catches a context that is not freed here.
    EXPECT_EQ(RegisterL16Codec(lib, kChannel, true), nullptr);
    EXPECT_TRUE(lib.Contexts(kChannel).empty());
}

struct VariantFacts {
    bool wide;
    const char* name;
    std::uint8_t payloadType;
    std::int32_t rateCode;
    std::int32_t bitRate;
    std::int32_t maxEncodeSamples;
    std::int32_t maxDecodeBytes;
};

// Sizes and rates follow from two bytes per sample: 1280 samples make 2560 bytes, and 256000 bits
// per second are 16000 samples of 16 bits. The narrow row halves each of these.
const VariantFacts kVariants[] = {
    {true, "L16-WB", 91, 4, 256000, 1280, 2560},
    {false, "L16-NB", 92, 2, 128000, 640, 1280},
};

class L16VariantTest : public ::testing::TestWithParam<VariantFacts> {};

TEST_P(L16VariantTest, InfoRecordsAnswerOnlyTheirFields) {
    const VariantFacts& v = GetParam();
    L16Variant codec(v.wide);

    TSCodecInfo info{};
    info.mask = 0xFF;
    ASSERT_EQ(codec.table.GetCodecInfo(codec.context, &info), TS_CODEC_OK);
    // Eight bits were asked for and four come back: the callee clears the bits it does not serve.
    EXPECT_EQ(info.mask, 0x0Fu);
    EXPECT_STREQ(info.name, v.name);
    EXPECT_EQ(info.features, 0);
    EXPECT_EQ(info.minFrameSamples, 80);
    EXPECT_EQ(info.maxFrameSamples, 640);
    ASSERT_EQ(info.bitRateCount, 1);
    EXPECT_EQ(info.bitRates[0], v.bitRate);

    // Sentinels show which fields a record leaves alone.
    TSCodecFormat format{};
    format.mask = 0xFFFF;
    format.bitRate = format.frameSamples = format.clockRate = -1;
    format.option36 = format.option40 = -1;
    ASSERT_EQ(codec.table.GetFormatInfo(codec.context, &format), TS_CODEC_OK);
    EXPECT_EQ(format.mask, 0x11Fu);
    EXPECT_STREQ(format.name, v.name);
    EXPECT_EQ(format.payloadType, v.payloadType);
    EXPECT_EQ(format.rateCode, v.rateCode);
    EXPECT_EQ(format.packetSamples, 160);
    EXPECT_EQ(format.vad, 0);
    EXPECT_EQ(format.option36, 0);
    EXPECT_EQ(format.option40, 0);
    EXPECT_EQ(format.bitRate, -1);
    EXPECT_EQ(format.frameSamples, -1);
    EXPECT_EQ(format.clockRate, -1);

    TSCodecFormat encoder{};
    encoder.mask = 0xFFFF;
    encoder.payloadType = 0xEE;
    encoder.packetSamples = encoder.vad = -1;
    ASSERT_EQ(codec.encoderTable->GetEncoderInfo(codec.encoder, &encoder), TS_CODEC_OK);
    // This is the format record's 0x11F without 0x02 and 0x08; payloadType and packetSamples keep
    // their sentinels below.
    EXPECT_EQ(encoder.mask, 0x115u);
    EXPECT_STREQ(encoder.name, v.name);
    EXPECT_EQ(encoder.rateCode, v.rateCode);
    EXPECT_EQ(encoder.vad, 0);
    EXPECT_EQ(encoder.payloadType, 0xEE);
    EXPECT_EQ(encoder.packetSamples, -1);

    // A mask without a bit gets nothing filled.
    TSCodecInfo none{};
    // 0x30 shares no bit with the 0x0F that GetCodecInfo serves, so the returned mask is 0.
    none.mask = 0x30;
    codec.table.GetCodecInfo(codec.context, &none);
    EXPECT_EQ(none.mask, 0u);
    EXPECT_EQ(none.name, nullptr);
}

TEST_P(L16VariantTest, SizeLimits) {
    const VariantFacts& v = GetParam();
    L16Variant codec(v.wide);
    TSEncodeCall enc;
    EXPECT_EQ(codec.Encode(std::vector<std::int16_t>(v.maxEncodeSamples, 1), enc), TS_CODEC_OK);
    EXPECT_EQ(enc.outputBytes, 2 * v.maxEncodeSamples);
    EXPECT_EQ(codec.Encode(std::vector<std::int16_t>(v.maxEncodeSamples + 1, 1), enc),
              TS_CODEC_UNSUPPORTED);
    // A vector cannot have a negative size, so this goes round the helper. The samples pointer is
    // null here, so the count has to be refused before any sample is read.
    enc = {};
    enc.sampleCount = -1;
    EXPECT_EQ(codec.encoderTable->Encode(codec.encoder, &enc), TS_CODEC_UNSUPPORTED);

    TSDecodeCall dec;
    EXPECT_EQ(codec.Decode(std::vector<std::uint8_t>(v.maxDecodeBytes, 1), dec), TS_CODEC_OK);
    EXPECT_EQ(dec.sampleCount, v.maxDecodeBytes / 2);
    // The limit applies to the raw byte count: 2561 bytes would still give 1280 samples once the
    // odd byte is dropped, yet they are refused.
    EXPECT_EQ(codec.Decode(std::vector<std::uint8_t>(v.maxDecodeBytes + 1, 1), dec),
              TS_CODEC_UNSUPPORTED);
    dec = {};
    // An even negative number, so the refusal cannot come from oddness.
    dec.byteCount = -2;
    EXPECT_EQ(codec.decoderTable->Decode(codec.decoder, &dec), TS_CODEC_UNSUPPORTED);
}

TEST_P(L16VariantTest, SamplesTravelBigEndian) {
    const VariantFacts& v = GetParam();
    L16Variant codec(v.wide);
    TSEncodeCall enc;
    // -2 is 0xFFFE in two's complement, hence FF FE after 12 34.
    ASSERT_EQ(codec.Encode({0x1234, -2}, enc), TS_CODEC_OK);
    ASSERT_EQ(enc.outputBytes, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(enc.output, enc.output + 4),
              (std::vector<std::uint8_t>{0x12, 0x34, 0xFF, 0xFE}));
    const std::uint8_t* buffer = enc.output;
    // The helper cleared enc, so the encoder has set this pointer anew. A second Encode reuses the
    // buffer, so output must be used or copied before the next call.
    ASSERT_EQ(codec.Encode({7}, enc), TS_CODEC_OK);
    EXPECT_EQ(enc.output, buffer) << "output lives in the coder's own buffer";

    TSDecodeCall dec;
    // 0x8000 and 0x7FFF are the two ends of the 16-bit range, so a lost sign or swapped bytes
    // would show.
    ASSERT_EQ(codec.Decode({0x80, 0x00, 0x7F, 0xFF, 0x12}, dec), TS_CODEC_OK);
    ASSERT_EQ(dec.sampleCount, 2) << "the odd last byte is ignored";
    EXPECT_EQ(dec.samples[0], -32768);
    EXPECT_EQ(dec.samples[1], 32767);
    EXPECT_EQ(dec.rateCode, v.rateCode);

    TSDecodeCall empty;
    // No bytes is a success with no samples, not a refusal.
    ASSERT_EQ(codec.Decode({}, empty), TS_CODEC_OK);
    EXPECT_EQ(empty.sampleCount, 0);
}

TEST_P(L16VariantTest, EncoderRefusesVoiceActivityDetection) {
    L16Variant codec(GetParam().wide);
    struct Case {
        std::uint32_t mask;
        std::int32_t vad;
        int result;
    };
    // Bit 0x10 decides whether vad is looked at: 0x101 lacks it, so vad 1 passes, while 0x11F has
    // it and any nonzero value such as 5 is refused.
    for (const Case c : {Case{0x10, 0, TS_CODEC_OK}, Case{0x10, 1, TS_CODEC_UNSUPPORTED},
                         Case{0x101, 1, TS_CODEC_OK}, Case{0x11F, 5, TS_CODEC_UNSUPPORTED}}) {
        TSCodecFormat params{};
        params.mask = c.mask;
        params.vad = c.vad;
        EXPECT_EQ(codec.encoderTable->SetEncoderParam(codec.encoder, &params), c.result)
            << "mask " << c.mask << " vad " << c.vad;
    }
    EXPECT_EQ(codec.encoderTable->Reset(codec.encoder), TS_CODEC_OK);
    EXPECT_EQ(codec.encoderTable->ReleaseCoder(nullptr), TS_CODEC_OK);
}

// The generator's text becomes part of the test name, so it must differ for each row and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Variants, L16VariantTest, ::testing::ValuesIn(kVariants),
                         [](const auto& info) {
                             return std::string(info.param.wide ? "Wide" : "Narrow");
                         });

} // namespace
} // namespace engine
