// The send half of a channel: 20 ms frames of microphone audio (at the
// send codec's clock rate) in, RTP datagrams out. Packs whole packets of
// the configured packet time, and sends queued telephone events in place
// of audio while they last. Used by one thread at a time.
#pragma once

#include "mediaengine/Codec.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

namespace mediaengine {

class SendSide {
 public:
  SendSide(uint32_t ssrc, uint16_t firstSequence, uint32_t firstTimestamp);

  // Takes effect at the next packet; audio gathered so far is dropped.
  void SetCodec(const CodecSpec& spec, std::unique_ptr<Encoder> encoder);
  // Packet time in 8 kHz samples (480 = 60 ms), rounded to whole frames
  // of the codec and limited to what the codec takes in one encode.
  void SetPacketTime(int samples8k);
  void QueueEvent(uint8_t event, int durationMs, uint8_t payloadType);

  // One frame of audio; appends the datagrams to send now to `out`.
  void OnFrame(std::span<const int16_t> frame, std::vector<std::vector<uint8_t>>& out);

  const CodecSpec& codec() const { return spec_; }
  size_t packetSamples() const { return packetSamples_; }
  uint32_t ssrc() const { return ssrc_; }
  uint32_t packetsSent() const { return packets_; }
  uint32_t octetsSent() const { return octets_; }
  uint32_t nextTimestamp() const { return ts_; }

 private:
  struct PendingEvent {
    uint8_t event;
    uint32_t durationUnits;
    uint8_t payloadType;
  };
  void UpdatePacketSamples();
  void Emit(bool marker, uint8_t payloadType, uint32_t timestamp, std::span<const uint8_t> payload,
            std::vector<std::vector<uint8_t>>& out);
  bool SendEventFrame(size_t frameSamples, std::vector<std::vector<uint8_t>>& out);

  uint32_t ssrc_;
  uint16_t seq_;
  uint32_t ts_; // timestamp of the next sample taken in
  CodecSpec spec_;
  std::unique_ptr<Encoder> encoder_;
  int packetTime8k_ = 480;
  size_t packetSamples_ = 480;
  std::vector<int16_t> gathered_;
  uint32_t gatheredTs_ = 0;
  std::deque<PendingEvent> events_;
  bool eventRunning_ = false;
  uint32_t eventTs_ = 0;
  uint32_t eventElapsed_ = 0;
  std::vector<uint8_t> payload_;
  uint32_t packets_ = 0;
  uint32_t octets_ = 0;
};

} // namespace mediaengine
