/*
 * Turns microphone frames into RTP datagrams. Each frame first goes to the event path; if no event
 * is running or queued, it is gathered until a whole packet can be encoded. Both paths send
 * through one function, so audio and events share the sequence numbers and counters. The timestamp
 * clock advances with every frame, whatever was sent.
 */
#include "mediaengine/SendSide.h"

#include "mediaengine/MediaEngine.h"
#include "mediaengine/RtpPacket.h"
#include "mediaengine/TelephoneEvent.h"

#include <algorithm>

namespace mediaengine {

namespace {
constexpr int kMinPacketMs = 10;
constexpr int kMaxPacketMs = 120;
// The end of an event is sent several times so that losing one packet does not hide it.
constexpr int kEndPackets = 3;
} // namespace

SendSide::SendSide(uint32_t ssrc, uint16_t firstSequence, uint32_t firstTimestamp)
    : ssrc_(ssrc), seq_(firstSequence), ts_(firstTimestamp) {}

void SendSide::SetCodec(const CodecSpec& spec, std::unique_ptr<Encoder> encoder) {
  spec_ = spec;
  encoder_ = std::move(encoder);
  // These samples were taken for the old codec, perhaps at another clock rate, so the new encoder
  // must not get them.
  gathered_.clear();
  UpdatePacketSamples();
}

void SendSide::SetPacketTime(int samples8k) {
  packetTime8k_ = std::clamp(samples8k, kMinPacketMs * 8, kMaxPacketMs * 8);
  gathered_.clear();
  UpdatePacketSamples();
}

// Scales the packet time to the codec's clock and rounds down to whole frames, but never below
// one. With 480 at 16000 Hz and frames of 320 the result is 960; a codec maximum of 800 then
// lowers it to 640. The result is at least 1, which the loop in OnFrame needs to end.
void SendSide::UpdatePacketSamples() {
  const size_t frame = static_cast<size_t>(std::max(1, spec_.frameSamples));
  size_t samples = static_cast<size_t>(packetTime8k_) * static_cast<size_t>(spec_.clockRate) / 8000;
  samples = std::max(frame, samples / frame * frame);
  if (spec_.maxPacketSamples > 0) {
    const size_t limit = static_cast<size_t>(spec_.maxPacketSamples) / frame * frame;
    samples = std::min(samples, std::max(frame, limit));
  }
  packetSamples_ = samples;
}

void SendSide::QueueEvent(uint8_t event, int durationMs, uint8_t payloadType) {
  const uint32_t units = static_cast<uint32_t>(durationMs) * static_cast<uint32_t>(spec_.clockRate) / 1000;
  // The duration field has 16 bits, hence the cap. At 8000 Hz, 100 ms is 800 units.
  events_.push_back({event, std::min<uint32_t>(units, 0xFFFF), payloadType});
}

void SendSide::Emit(bool marker, uint8_t payloadType, uint32_t timestamp, std::span<const uint8_t> payload,
                    std::vector<std::vector<uint8_t>>& out) {
  RtpHeader h;
  h.marker = marker;
  h.payloadType = payloadType;
  h.sequence = seq_++;
  h.timestamp = timestamp;
  h.ssrc = ssrc_;
  out.emplace_back();
  BuildRtp(h, payload, out.back());
  ++packets_;
  // Counts payload bytes only, without the RTP header.
  octets_ += static_cast<uint32_t>(payload.size());
}

// Returns true when an event used up this frame. All packets of an event carry its start timestamp
// while the duration grows: 800 units in frames of 160 give four packets with 160 to 640, then
// three end packets with 800.
bool SendSide::SendEventFrame(size_t frameSamples, std::vector<std::vector<uint8_t>>& out) {
  if (!eventRunning_) {
    if (events_.empty()) {
      return false;
    }
    eventRunning_ = true;
    eventTs_ = ts_;
    eventElapsed_ = 0;
    gathered_.clear(); // the event takes the place of this audio
  }
  const PendingEvent& e = events_.front();
  eventElapsed_ += static_cast<uint32_t>(frameSamples);
  TelephoneEventPayload p;
  p.event = e.event;
  const bool first = eventElapsed_ == frameSamples;
  if (eventElapsed_ >= e.durationUnits) {
    p.end = true;
    // Sends the queued duration, not the elapsed time, which may overshoot within the last frame.
    p.duration = static_cast<uint16_t>(e.durationUnits);
    payload_.clear();
    AppendTelephoneEvent(p, payload_);
    for (int i = 0; i < kEndPackets; ++i) {
      Emit(first && i == 0, e.payloadType, eventTs_, payload_, out);
    }
    // `e` refers to the front element, so it must not be used after this.
    events_.pop_front();
    eventRunning_ = false;
  } else {
    p.duration = static_cast<uint16_t>(eventElapsed_);
    payload_.clear();
    AppendTelephoneEvent(p, payload_);
    Emit(first, e.payloadType, eventTs_, payload_, out);
  }
  return true;
}

void SendSide::OnFrame(std::span<const int16_t> frame, std::vector<std::vector<uint8_t>>& out) {
  const bool sentEvent = SendEventFrame(frame.size(), out);
  if (!sentEvent && encoder_) {
    if (gathered_.empty()) {
      // Audio is stamped with its first sample, so this must run before `ts_` moves past the
      // frame.
      gatheredTs_ = ts_;
    }
    gathered_.insert(gathered_.end(), frame.begin(), frame.end());
    while (gathered_.size() >= packetSamples_) {
      payload_.clear();
      const std::span<const int16_t> packet(gathered_.data(), packetSamples_);
      // If encoding fails or yields nothing, the samples are dropped and the timestamp moves on,
      // but no sequence number is used, so the receiver sees no packet loss.
      if (encoder_->Encode(packet, payload_) && !payload_.empty()) {
        Emit(false, spec_.payloadType, gatheredTs_, payload_, out);
      }
      gathered_.erase(gathered_.begin(), gathered_.begin() + static_cast<std::ptrdiff_t>(packetSamples_));
      gatheredTs_ += static_cast<uint32_t>(packetSamples_);
    }
  }
  // Also advances during events and without an encoder, so later audio keeps its true place in
  // time.
  ts_ += static_cast<uint32_t>(frame.size());
}

} // namespace mediaengine
