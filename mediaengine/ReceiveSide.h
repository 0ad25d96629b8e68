// The receive half of a channel: RTP datagrams in (already checked for
// their sender and passed through the receive hook), audio out at the
// device rate. Holds the jitter buffer, the decoders by payload type, loss
// concealment and the reception statistics. Used by one thread at a time.
#pragma once

#include "mediaengine/Codec.h"
#include "mediaengine/ReceiveStats.h"
#include "mediaengine/Resampler.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace mediaengine {

struct DecoderSlot {
  int clockRate = 8000;
  std::unique_ptr<Decoder> decoder;
};

// Makes the decoder for a payload type; nullopt for a type the channel does
// not accept.
using DecoderFactory = std::function<std::optional<DecoderSlot>(uint8_t payloadType)>;

struct PlayoutSettings {
  int maxJitterMs = 2000;
  bool adaptive = true;
  bool concealment = true;
};

class ReceiveSide {
 public:
  ReceiveSide(int outputRate, DecoderFactory factory);

  void SetSettings(const PlayoutSettings& settings);

  // False when the datagram is dropped (not RTP, a payload type the channel
  // does not take, late or duplicate). Telephone events and comfort noise
  // are accepted and not played. `nowMs` is the monotonic arrival time.
  bool OnRtp(std::span<const uint8_t> datagram, int64_t nowMs);

  // Fills `out` with the next audio: silence before the first packet,
  // concealment or silence where packets are missing.
  void Pull(std::span<int16_t> out);

  ReceiveStats& stats() { return stats_; }
  // Milliseconds of audio waiting to be played (decoded and queued).
  int BufferedMs() const;

 private:
  struct Queued {
    uint8_t payloadType = 0;
    std::vector<uint8_t> payload;
  };

  void Reset(uint32_t ssrc, int clockRate);
  Decoder* DecoderFor(uint8_t payloadType, int* clockRate);
  void AppendPlayable(std::span<const int16_t> samples);
  void ConcealInto(size_t clockSamples);
  void TrimLatency();
  int64_t Extend(uint32_t timestamp);

  int outputRate_;
  DecoderFactory factory_;
  PlayoutSettings settings_;
  std::map<uint8_t, DecoderSlot> decoders_;
  Decoder* lastDecoder_ = nullptr;

  // Stream state (one SSRC, one clock rate at a time).
  bool haveStream_ = false;
  uint32_t ssrc_ = 0;
  int clockRate_ = 8000;
  uint32_t lastTs_ = 0;
  int64_t lastExt_ = 0;
  std::map<int64_t, Queued> packets_; // by extended timestamp
  bool started_ = false;
  int64_t playExt_ = 0;
  size_t lastPacketSamples_ = 160;
  std::unique_ptr<Resampler> resampler_;

  std::vector<int16_t> pcm_; // decoded, at the output rate
  size_t pcmRead_ = 0;
  std::vector<int16_t> scratch_;
  int minBufferedMs_ = 1 << 30;
  int pullsInWindow_ = 0;

  ReceiveStats stats_;
};

} // namespace mediaengine
