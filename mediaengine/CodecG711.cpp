/*
 * Turns 16-bit samples into G.711 bytes and back, one byte per sample, with the law fixed at
 * construction. Both coders grow the output once and write through a pointer placed behind what
 * the caller already had there. The decoder also hands its new samples to RememberOutput, so the
 * inherited Conceal has audio to repeat.
 */
#include "mediaengine/CodecG711.h"

#include "mediaengine/G711Alaw.h"
#include "mediaengine/G711Ulaw.h"

namespace mediaengine {

namespace {

class G711Encoder final : public Encoder {
 public:
  explicit G711Encoder(G711Law law) : law_(law) {}
  bool Encode(std::span<const int16_t> samples, std::vector<uint8_t>& out) override {
    const size_t start = out.size();
    out.resize(start + samples.size());
    uint8_t* code = out.data() + start;
    if (law_ == G711Law::Ulaw) {
      for (int16_t s : samples) *code++ = LinearToUlaw(s);
    } else {
      for (int16_t s : samples) *code++ = LinearToAlaw(s);
    }
    return true;
  }

 private:
  G711Law law_;
};

class G711Decoder final : public Decoder {
 public:
  explicit G711Decoder(G711Law law) : law_(law) {}
  bool Decode(std::span<const uint8_t> payload, std::vector<int16_t>& out) override {
    const size_t start = out.size();
    out.resize(start + payload.size());
    // Taken after the resize, which may move the buffer.
    int16_t* sample = out.data() + start;
    if (law_ == G711Law::Ulaw) {
      for (uint8_t b : payload) *sample++ = UlawToLinear(b);
    } else {
      for (uint8_t b : payload) *sample++ = AlawToLinear(b);
    }
    // Covers only what this call appended; an empty payload gives an empty span, which leaves the
    // history alone.
    RememberOutput(std::span<const int16_t>(out).subspan(start));
    return true;
  }

 private:
  G711Law law_;
};

} // namespace

std::unique_ptr<Encoder> MakeG711Encoder(G711Law law) { return std::make_unique<G711Encoder>(law); }
std::unique_ptr<Decoder> MakeG711Decoder(G711Law law) { return std::make_unique<G711Decoder>(law); }

} // namespace mediaengine
