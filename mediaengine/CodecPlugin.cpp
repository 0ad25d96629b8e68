/*
 * Adapts a plug-in's C function tables to the Encoder and Decoder interfaces. PluginCodec::Create
 * asks for the codec's description, checks it and copies what the channel needs into a CodecSpec;
 * MakeEncoder and MakeDecoder then request instances and wrap them. Each wrapper holds a shared
 * reference to the PluginCodec, so the plug-in's context outlives the instances made from it.
 */
#include "mediaengine/CodecPlugin.h"

#include <cstring>

namespace mediaengine {

namespace {

constexpr size_t kMaxNameLength = 63;
// Bounds what one Decode call may add: 65536 samples, about 8 s at 8 kHz.
constexpr int32_t kMaxDecodedSamples = 1 << 16;

class PluginEncoder final : public Encoder {
 public:
  PluginEncoder(std::shared_ptr<PluginCodec> codec, const TSEncoderTable* table, void* instance)
      : codec_(std::move(codec)), table_(table), instance_(instance) {}
  // This body runs before codec_ is destroyed, so the instance is released while the context still
  // exists, even when this is the last reference.
  ~PluginEncoder() override { table_->ReleaseCoder(instance_); }
  PluginEncoder(const PluginEncoder&) = delete;
  PluginEncoder& operator=(const PluginEncoder&) = delete;

  bool Encode(std::span<const int16_t> samples, std::vector<uint8_t>& out) override {
    TSEncodeCall call{};
    call.samples = samples.data();
    call.sampleCount = static_cast<int32_t>(samples.size());
    // Nothing is appended until status, length and pointer have passed. Zero bytes with a null
    // output is accepted and leaves out unchanged.
    if (table_->Encode(instance_, &call) != TS_CODEC_OK || call.outputBytes < 0 ||
        (call.outputBytes > 0 && call.output == nullptr) || call.outputBytes > TS_MAX_PACKET) {
      return false;
    }
    out.insert(out.end(), call.output, call.output + call.outputBytes);
    return true;
  }

 private:
  std::shared_ptr<PluginCodec> codec_;
  const TSEncoderTable* table_;
  void* instance_;
};

class PluginDecoder final : public Decoder {
 public:
  PluginDecoder(std::shared_ptr<PluginCodec> codec, const TSDecoderTable* table, void* instance)
      : codec_(std::move(codec)), table_(table), instance_(instance) {}
  ~PluginDecoder() override { table_->ReleaseCoder(instance_); }
  PluginDecoder(const PluginDecoder&) = delete;
  PluginDecoder& operator=(const PluginDecoder&) = delete;

  bool Decode(std::span<const uint8_t> payload, std::vector<int16_t>& out) override {
    TSDecodeCall call{};
    call.bytes = payload.data();
    call.byteCount = static_cast<int32_t>(payload.size());
    if (table_->Decode(instance_, &call) != TS_CODEC_OK || call.sampleCount < 0 ||
        call.sampleCount > kMaxDecodedSamples || (call.sampleCount > 0 && call.samples == nullptr)) {
      return false;
    }
    const size_t start = out.size();
    out.insert(out.end(), call.samples, call.samples + call.sampleCount);
    // The default Conceal is kept, and this history is all it has to work from.
    RememberOutput(std::span<const int16_t>(out).subspan(start));
    return true;
  }

 private:
  std::shared_ptr<PluginCodec> codec_;
  const TSDecoderTable* table_;
  void* instance_;
};

bool UsableName(const char* name) {
  return name != nullptr && name[0] != '\0' && std::strlen(name) <= kMaxNameLength;
}

} // namespace

std::shared_ptr<PluginCodec> PluginCodec::Create(const TSCodecTable* table, void* context) {
  // Checked once here, so the destructor and the makers can call these entries without testing
  // them.
  if (table == nullptr || table->ReleaseCodec == nullptr || table->NewEncoder == nullptr ||
      table->NewDecoder == nullptr || table->GetCodecInfo == nullptr || table->GetFormatInfo == nullptr) {
    return nullptr;
  }
  TSCodecInfo info{};
  // The mask goes in as the fields wanted; afterwards its bits are read as the fields the plug-in
  // filled in.
  info.mask = TS_INFO_NAME | TS_INFO_FEATURES | TS_INFO_FRAME_LIMITS | TS_INFO_BIT_RATES;
  TSCodecFormat format{};
  format.mask = 0xFFFF;
  if (table->GetCodecInfo(context, &info) != TS_CODEC_OK || table->GetFormatInfo(context, &format) != TS_CODEC_OK) {
    return nullptr;
  }
  // The codec's name wins; the format's name is the fallback when the first is not flagged or not
  // usable.
  const char* name = (info.mask & TS_INFO_NAME) != 0 && UsableName(info.name) ? info.name
                     : (format.mask & TS_FORMAT_NAME) != 0 && UsableName(format.name) ? format.name
                                                                                       : nullptr;
  // RTP payload types have 7 bits, hence the limit of 127.
  if (name == nullptr || (format.mask & TS_FORMAT_PAYLOAD_TYPE) == 0 || format.payloadType > 127 ||
      (format.mask & TS_FORMAT_RATE) == 0 || (format.rateCode != TS_RATE_8K && format.rateCode != TS_RATE_16K)) {
    return nullptr;
  }
  // The constructor is private, so make_shared cannot reach it. From here on the object owns the
  // context; the earlier returns leave it with the caller.
  std::shared_ptr<PluginCodec> codec(new PluginCodec(table, context));
  codec->spec_.name = name;
  codec->spec_.payloadType = format.payloadType;
  codec->spec_.clockRate = format.rateCode == TS_RATE_16K ? 16000 : 8000;
  // Without a stated frame size a frame is one sample, so any sample count is a whole number of
  // frames.
  codec->spec_.frameSamples =
      (format.mask & TS_FORMAT_FRAME) != 0 && format.frameSamples > 0 ? format.frameSamples : 1;
  if ((info.mask & TS_INFO_FRAME_LIMITS) != 0 && info.maxFrameSamples > 0) {
    codec->spec_.maxPacketSamples = info.maxFrameSamples;
  }
  // The first listed rate is taken, then the format's; with neither, bitRate stays 0.
  if ((info.mask & TS_INFO_BIT_RATES) != 0 && info.bitRateCount > 0 && info.bitRates != nullptr) {
    codec->spec_.bitRate = info.bitRates[0];
  } else if ((format.mask & TS_FORMAT_BIT_RATE) != 0) {
    codec->spec_.bitRate = format.bitRate;
  }
  return codec;
}

PluginCodec::~PluginCodec() {
  if (owned_) {
    table_->ReleaseCodec(context_);
  }
}

// Takes the shared_ptr, not a plain this, because the new encoder has to keep a reference of its
// own.
std::unique_ptr<Encoder> PluginCodec::MakeEncoder(const std::shared_ptr<PluginCodec>& codec) {
  const TSEncoderTable* table = nullptr;
  void* instance = nullptr;
  if (codec->table_->NewEncoder(codec->context_, &table, &instance) != TS_CODEC_OK || table == nullptr) {
    return nullptr;
  }
  if (table->ReleaseCoder == nullptr || table->Encode == nullptr) {
    return nullptr; // a table we cannot use: we cannot release it either
  }
  return std::make_unique<PluginEncoder>(codec, table, instance);
}

std::unique_ptr<Decoder> PluginCodec::MakeDecoder(const std::shared_ptr<PluginCodec>& codec) {
  const TSDecoderTable* table = nullptr;
  void* instance = nullptr;
  if (codec->table_->NewDecoder(codec->context_, &table, &instance) != TS_CODEC_OK || table == nullptr) {
    return nullptr;
  }
  if (table->ReleaseCoder == nullptr || table->Decode == nullptr) {
    return nullptr;
  }
  return std::make_unique<PluginDecoder>(codec, table, instance);
}

} // namespace mediaengine
