#include "engine/voice/L16Codec.h"

#include <cstdint>
#include <new>

namespace engine {
namespace {

// Codec info: what the plug-in answers and the values it gives.
constexpr std::uint32_t kCodecInfoMask = 0x0F;
constexpr std::uint32_t kFormatInfoMask = 0x11F;
constexpr std::uint32_t kEncoderInfoMask = 0x115;
constexpr std::int32_t kMinFrameSamples = 80;
constexpr std::int32_t kMaxFrameSamples = 640;
constexpr std::int32_t kFormatPacketSamples = 160;
const std::int32_t kWideBitRate[] = {256000};
const std::int32_t kNarrowBitRate[] = {128000};

struct L16CodecContext {
    bool wide;
};

struct L16Coder {
    bool wide = false;
    int bufferBytes = 0;
    // Samples for the decoder, bytes for the encoder; null when allocation
    // failed, and then every encode and decode answers TS_CODEC_NO_MEMORY.
    std::int16_t* buffer = nullptr;

    std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(buffer); }
};

const char* Name(bool wide) {
    return wide ? kL16WideName : kL16NarrowName;
}
std::int32_t RateCode(bool wide) {
    return wide ? TS_RATE_16K : TS_RATE_8K;
}

bool IsWide(void* context) {
    return static_cast<L16CodecContext*>(context)->wide;
}

// Fills the fields of a format record that encoder and format info share.
void FillFormat(TSCodecFormat* info, bool wide) {
    if (info->mask & TS_FORMAT_NAME) {
        info->name = Name(wide);
    }
    if (info->mask & TS_FORMAT_RATE) {
        info->rateCode = RateCode(wide);
    }
    if (info->mask & TS_FORMAT_VAD) {
        info->vad = 0;
    }
    if (info->mask & TS_FORMAT_OPTIONS) {
        info->option36 = 0;
        info->option40 = 0;
    }
}

int32_t L16ReleaseCoder(void* instance) {
    auto* coder = static_cast<L16Coder*>(instance);
    if (coder != nullptr) {
        delete[] coder->buffer;
        delete coder;
    }
    return TS_CODEC_OK;
}

int32_t L16Reset(void*) {
    return TS_CODEC_OK;
}

int32_t L16GetEncoderInfo(void* instance, TSCodecFormat* info) {
    info->mask &= kEncoderInfoMask;
    FillFormat(info, static_cast<L16Coder*>(instance)->wide);
    return TS_CODEC_OK;
}

int32_t L16SetEncoderParam(void*, const TSCodecFormat* params) {
    // Voice activity detection is the one parameter; L16 has none to offer.
    if ((params->mask & TS_FORMAT_VAD) && params->vad != 0) {
        return TS_CODEC_UNSUPPORTED;
    }
    return TS_CODEC_OK;
}

int32_t L16Encode(void* instance, TSEncodeCall* call) {
    auto* coder = static_cast<L16Coder*>(instance);
    if (coder->buffer == nullptr) {
        return TS_CODEC_NO_MEMORY;
    }
    const std::int32_t count = call->sampleCount;
    if (count < 0 || count > coder->bufferBytes / 2 || (count > 0 && call->samples == nullptr)) {
        return TS_CODEC_UNSUPPORTED;
    }
    std::uint8_t* out = coder->Bytes();
    for (std::int32_t i = 0; i < count; ++i) {
        const auto sample = static_cast<std::uint16_t>(call->samples[i]);
        out[2 * i] = static_cast<std::uint8_t>(sample >> 8);
        out[2 * i + 1] = static_cast<std::uint8_t>(sample);
    }
    call->output = out;
    call->outputBytes = 2 * count;
    return TS_CODEC_OK;
}

int32_t L16Decode(void* instance, TSDecodeCall* call) {
    auto* coder = static_cast<L16Coder*>(instance);
    if (coder->buffer == nullptr) {
        return TS_CODEC_NO_MEMORY;
    }
    const std::int32_t length = call->byteCount;
    if (length < 0 || length > coder->bufferBytes || (length > 0 && call->bytes == nullptr)) {
        return TS_CODEC_UNSUPPORTED;
    }
    const std::int32_t count = length / 2; // an odd last byte is ignored
    for (std::int32_t i = 0; i < count; ++i) {
        coder->buffer[i] =
            static_cast<std::int16_t>((call->bytes[2 * i] << 8) | call->bytes[2 * i + 1]);
    }
    call->samples = coder->buffer;
    call->sampleCount = count;
    call->rateCode = RateCode(coder->wide);
    return TS_CODEC_OK;
}

const TSEncoderTable kEncoderTable = {L16ReleaseCoder,    L16Reset,  L16GetEncoderInfo,
                                      L16SetEncoderParam, L16Encode, nullptr};
const TSDecoderTable kDecoderTable = {L16ReleaseCoder, L16Reset, L16Decode, nullptr};

L16Coder* NewCoder(void* context) {
    auto* coder = new (std::nothrow) L16Coder;
    if (coder == nullptr) {
        return nullptr;
    }
    coder->wide = IsWide(context);
    coder->bufferBytes = coder->wide ? kL16WideBufferBytes : kL16NarrowBufferBytes;
    coder->buffer = new (std::nothrow) std::int16_t[coder->bufferBytes / 2];
    return coder;
}

int32_t L16ReleaseCodec(void* context) {
    delete static_cast<L16CodecContext*>(context);
    return TS_CODEC_OK;
}

int32_t L16NewEncoder(void* context, const TSEncoderTable** table, void** instance) {
    L16Coder* coder = NewCoder(context);
    if (coder == nullptr) {
        return TS_CODEC_NO_MEMORY;
    }
    *table = &kEncoderTable;
    *instance = coder;
    return TS_CODEC_OK;
}

int32_t L16NewDecoder(void* context, const TSDecoderTable** table, void** instance) {
    L16Coder* coder = NewCoder(context);
    if (coder == nullptr) {
        return TS_CODEC_NO_MEMORY;
    }
    *table = &kDecoderTable;
    *instance = coder;
    return TS_CODEC_OK;
}

int32_t L16GetCodecInfo(void* context, TSCodecInfo* info) {
    const bool wide = IsWide(context);
    info->mask &= kCodecInfoMask;
    if (info->mask & TS_INFO_NAME) {
        info->name = Name(wide);
    }
    if (info->mask & TS_INFO_FEATURES) {
        info->features = 0;
    }
    if (info->mask & TS_INFO_FRAME_LIMITS) {
        info->minFrameSamples = kMinFrameSamples;
        info->maxFrameSamples = kMaxFrameSamples;
    }
    if (info->mask & TS_INFO_BIT_RATES) {
        info->bitRateCount = 1;
        info->bitRates = wide ? kWideBitRate : kNarrowBitRate;
    }
    return TS_CODEC_OK;
}

int32_t L16GetFormatInfo(void* context, TSCodecFormat* info) {
    const bool wide = IsWide(context);
    info->mask &= kFormatInfoMask;
    FillFormat(info, wide);
    if (info->mask & TS_FORMAT_PAYLOAD_TYPE) {
        info->payloadType =
            static_cast<std::uint8_t>(wide ? kL16WidePayloadType : kL16NarrowPayloadType);
    }
    if (info->mask & TS_FORMAT_PACKET_SIZE) {
        info->packetSamples = kFormatPacketSamples;
    }
    return TS_CODEC_OK;
}

const TSCodecTable kCodecTable = {L16ReleaseCodec, L16NewEncoder,    L16NewDecoder,
                                  L16GetCodecInfo, L16GetFormatInfo, nullptr};

} // namespace

const TSCodecTable& L16CodecTable() {
    return kCodecTable;
}

void* RegisterL16Codec(IVoiceEngineLib& lib, int channelId, bool wide) {
    auto* context = new (std::nothrow) L16CodecContext{wide};
    if (context == nullptr) {
        return nullptr;
    }
    if (lib.RegisterCodec(channelId, &kCodecTable, context) != TS_OK) {
        delete context;
        return nullptr;
    }
    return context;
}

} // namespace engine
