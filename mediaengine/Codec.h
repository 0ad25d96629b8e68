// Encoders and decoders behind one interface, whatever their origin
// (own G.711 code, bcg729, libavcodec, a caller's plug-in). One instance
// serves one direction of one channel and is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace mediaengine {

// What the channel needs to know about a codec.
struct CodecSpec {
  std::string name;      // as listed by TSVoice_GetCodecParams
  uint8_t payloadType = 0;
  int clockRate = 8000;  // RTP clock and audio rate
  int frameSamples = 0;  // samples per codec frame (packets hold whole frames)
  int bitRate = 0;
  int maxPacketSamples = 0; // largest encode in one call; 0 = no limit
};

class Encoder {
 public:
  virtual ~Encoder() = default;
  // Encodes whole frames (samples.size() is a multiple of frameSamples) and
  // appends the payload to `out`. False on failure (nothing is sent).
  virtual bool Encode(std::span<const int16_t> samples, std::vector<uint8_t>& out) = 0;
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Decodes one RTP payload and appends the samples to `out`. False when
  // the payload is not valid for the codec (nothing appended).
  virtual bool Decode(std::span<const uint8_t> payload, std::vector<int16_t>& out) = 0;
  // Appends `count` samples standing in for lost audio. The default fades
  // out a repetition of the last decoded audio over 60 ms; codecs with a
  // concealment of their own override it.
  virtual void Conceal(size_t count, std::vector<int16_t>& out);

 protected:
  // Decoders that keep the default concealment call this with what they
  // decoded.
  void RememberOutput(std::span<const int16_t> samples);

 private:
  std::vector<int16_t> history_;
  size_t concealedSoFar_ = 0;
  size_t historyPos_ = 0;
};

} // namespace mediaengine
