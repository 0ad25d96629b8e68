/*
 * Wraps a bcg729 channel context in an encoder and a decoder, each owning its context from
 * constructor to destructor. Voice frames, a trailing SID frame and lost frames all pass through
 * the decoder's DecodeFrame and the same context, so calls must follow stream order. Conceal is
 * overridden with the codec's own concealment, which is why RememberOutput is not called here.
 */
#include "mediaengine/CodecG729.h"

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

#include <array>
#include <algorithm>
#include <stdexcept>

namespace mediaengine {

namespace {

constexpr size_t kFrameSamples = 80;
constexpr size_t kFrameBytes = 10;
constexpr size_t kSidBytes = 2;

class G729Encoder final : public Encoder {
 public:
  G729Encoder() : ctx_(initBcg729EncoderChannel(0)) {
    if (ctx_ == nullptr) {
      throw std::runtime_error("G.729 encoder");
    }
  }
  ~G729Encoder() override { closeBcg729EncoderChannel(ctx_); }
  G729Encoder(const G729Encoder&) = delete;
  G729Encoder& operator=(const G729Encoder&) = delete;

  bool Encode(std::span<const int16_t> samples, std::vector<uint8_t>& out) override {
    if (samples.size() % kFrameSamples != 0) {
      return false;
    }
    for (size_t i = 0; i < samples.size(); i += kFrameSamples) {
      std::array<uint8_t, kFrameBytes> frame{};
      uint8_t length = 0;
      bcg729Encoder(ctx_, samples.data() + i, frame.data(), &length);
      // The library reports how many bytes it wrote; the clamp keeps the copy inside the array.
      out.insert(out.end(), frame.begin(), frame.begin() + std::min<size_t>(length, kFrameBytes));
    }
    return true;
  }

 private:
  bcg729EncoderChannelContextStruct* ctx_;
};

class G729Decoder final : public Decoder {
 public:
  G729Decoder() : ctx_(initBcg729DecoderChannel()) {
    if (ctx_ == nullptr) {
      throw std::runtime_error("G.729 decoder");
    }
  }
  ~G729Decoder() override { closeBcg729DecoderChannel(ctx_); }
  G729Decoder(const G729Decoder&) = delete;
  G729Decoder& operator=(const G729Decoder&) = delete;

  bool Decode(std::span<const uint8_t> payload, std::vector<int16_t>& out) override {
    const size_t frames = payload.size() / kFrameBytes;
    const size_t rest = payload.size() % kFrameBytes;
    // A SID frame can only come last: 22 bytes are two voice frames and a SID, while 23 leave 3
    // over and are refused.
    if (payload.empty() || (rest != 0 && rest != kSidBytes)) {
      return false;
    }
    for (size_t f = 0; f < frames; ++f) {
      DecodeFrame(payload.data() + f * kFrameBytes, kFrameBytes, 0, 0, out);
    }
    if (rest == kSidBytes) {
      DecodeFrame(payload.data() + frames * kFrameBytes, kSidBytes, 0, 1, out);
    }
    return true;
  }

  void Conceal(size_t count, std::vector<int16_t>& out) override {
    static const std::array<uint8_t, kFrameBytes> kBlank{};
    // Rounded up because the decoder conceals whole frames: for 100 samples it makes 2 frames, 160
    // samples, and the first 100 are appended.
    const size_t frames = (count + kFrameSamples - 1) / kFrameSamples;
    std::vector<int16_t> concealed;
    for (size_t f = 0; f < frames; ++f) {
      DecodeFrame(kBlank.data(), kFrameBytes, 1, 0, concealed);
    }
    out.insert(out.end(), concealed.begin(), concealed.begin() + static_cast<std::ptrdiff_t>(count));
  }

 private:
  void DecodeFrame(const uint8_t* bits, size_t length, uint8_t erasure, uint8_t sid,
                   std::vector<int16_t>& out) {
    // Appends exactly 80 samples for voice, SID and lost frames alike, so the output length
    // depends on the number of frames alone.
    std::array<int16_t, kFrameSamples> pcm{};
    bcg729Decoder(ctx_, bits, static_cast<uint8_t>(length), erasure, sid, 0, pcm.data());
    out.insert(out.end(), pcm.begin(), pcm.end());
  }

  bcg729DecoderChannelContextStruct* ctx_;
};

} // namespace

std::unique_ptr<Encoder> MakeG729Encoder() { return std::make_unique<G729Encoder>(); }
std::unique_ptr<Decoder> MakeG729Decoder() { return std::make_unique<G729Decoder>(); }

} // namespace mediaengine
