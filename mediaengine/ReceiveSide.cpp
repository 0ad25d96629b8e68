#include "mediaengine/ReceiveSide.h"

#include "mediaengine/MediaEngine.h"
#include "mediaengine/RtpPacket.h"

#include <algorithm>

namespace mediaengine {

namespace {
constexpr size_t kMaxQueuedPackets = 500;
constexpr int kTrimWindowPulls = 100;  // 2 s of 20 ms pulls
constexpr int kTrimSlackMs = 40;       // queued audio kept at the lowest point
constexpr int kResyncMs = 2000;        // a gap this long is a new talk spurt
} // namespace

ReceiveSide::ReceiveSide(int outputRate, DecoderFactory factory)
    : outputRate_(outputRate), factory_(std::move(factory)) {}

void ReceiveSide::SetSettings(const PlayoutSettings& s) {
  settings_ = s;
  settings_.maxJitterMs = std::clamp(s.maxJitterMs, 60, 2000);
}

Decoder* ReceiveSide::DecoderFor(uint8_t pt, int* clockRate) {
  auto it = decoders_.find(pt);
  if (it == decoders_.end()) {
    std::optional<DecoderSlot> slot = factory_(pt);
    if (!slot) {
      return nullptr;
    }
    it = decoders_.emplace(pt, std::move(*slot)).first;
  }
  *clockRate = it->second.clockRate;
  return it->second.decoder.get();
}

void ReceiveSide::Reset(uint32_t ssrc, int clockRate) {
  haveStream_ = true;
  ssrc_ = ssrc;
  clockRate_ = clockRate;
  packets_.clear();
  started_ = false;
  lastPacketSamples_ = static_cast<size_t>(clockRate / 50);
  resampler_ = std::make_unique<Resampler>(clockRate, outputRate_);
}

int64_t ReceiveSide::Extend(uint32_t ts) {
  const int64_t ext = lastExt_ + static_cast<int32_t>(ts - lastTs_);
  if (ext > lastExt_) {
    lastExt_ = ext;
    lastTs_ = ts;
  }
  return ext;
}

bool ReceiveSide::OnRtp(std::span<const uint8_t> datagram, int64_t nowMs) {
  const std::optional<RtpPacket> packet = ParseRtp(datagram);
  if (!packet) {
    return false;
  }
  const RtpHeader& h = packet->header;
  if (h.payloadType == TS_PT_TELEPHONE_EVENT || h.payloadType == TS_PT_CN) {
    return true;
  }
  int clockRate = 0;
  if (DecoderFor(h.payloadType, &clockRate) == nullptr) {
    return false;
  }
  if (!haveStream_ || h.ssrc != ssrc_ || clockRate != clockRate_) {
    Reset(h.ssrc, clockRate);
    lastTs_ = h.timestamp;
    lastExt_ = 0;
  }
  stats_.OnPacket(h.ssrc, h.sequence, h.timestamp,
                  static_cast<uint32_t>(nowMs * clockRate / 1000));
  const int64_t ext = Extend(h.timestamp);
  if (started_ && ext < playExt_) {
    if (playExt_ - ext > int64_t{clockRate_} * kResyncMs / 1000) {
      Reset(h.ssrc, clockRate); // the sender jumped back: start over
      lastTs_ = h.timestamp;
      lastExt_ = 0;
      return OnRtp(datagram, nowMs);
    }
    return false; // too late to be played
  }
  if (packets_.count(ext) != 0) {
    return false;
  }
  if (packets_.size() >= kMaxQueuedPackets) {
    packets_.erase(packets_.begin());
  }
  packets_[ext] = Queued{h.payloadType, std::vector<uint8_t>(packet->payload.begin(), packet->payload.end())};
  // Never hold more than the largest depth: drop the oldest.
  const int64_t maxSpan = int64_t{clockRate_} * settings_.maxJitterMs / 1000;
  while (packets_.size() > 1 && packets_.rbegin()->first - packets_.begin()->first > maxSpan) {
    packets_.erase(packets_.begin());
  }
  return true;
}

void ReceiveSide::AppendPlayable(std::span<const int16_t> samples) {
  resampler_->Process(samples, pcm_);
}

void ReceiveSide::ConcealInto(size_t clockSamples) {
  scratch_.clear();
  if (settings_.concealment && lastDecoder_ != nullptr) {
    lastDecoder_->Conceal(clockSamples, scratch_);
  } else {
    scratch_.assign(clockSamples, 0);
  }
  AppendPlayable(scratch_);
}

void ReceiveSide::Pull(std::span<int16_t> out) {
  // Compact the played part now and then.
  if (pcmRead_ > 4096) {
    pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<std::ptrdiff_t>(pcmRead_));
    pcmRead_ = 0;
  }
  while (pcm_.size() - pcmRead_ < out.size() && !packets_.empty()) {
    auto it = packets_.begin();
    if (!started_) {
      started_ = true;
      playExt_ = it->first;
    }
    if (it->first < playExt_) {
      packets_.erase(it);
      continue;
    }
    if (it->first > playExt_) {
      const int64_t gap = it->first - playExt_;
      if (gap > int64_t{clockRate_} * kResyncMs / 1000) {
        playExt_ = it->first; // a pause in sending, not a loss
        continue;
      }
      const size_t conceal = static_cast<size_t>(std::min<int64_t>(gap, static_cast<int64_t>(lastPacketSamples_)));
      ConcealInto(conceal);
      playExt_ += static_cast<int64_t>(conceal);
      continue;
    }
    int clockRate = 0;
    Decoder* decoder = DecoderFor(it->second.payloadType, &clockRate);
    scratch_.clear();
    if (decoder != nullptr && clockRate == clockRate_ && decoder->Decode(it->second.payload, scratch_) &&
        !scratch_.empty()) {
      lastDecoder_ = decoder;
      lastPacketSamples_ = scratch_.size();
      AppendPlayable(scratch_);
      playExt_ += static_cast<int64_t>(scratch_.size());
    } else {
      // An undecodable payload is a lost packet.
      ConcealInto(lastPacketSamples_);
      playExt_ += static_cast<int64_t>(lastPacketSamples_);
    }
    packets_.erase(packets_.begin());
  }
  const size_t available = pcm_.size() - pcmRead_;
  const size_t take = std::min(available, out.size());
  std::copy_n(pcm_.begin() + static_cast<std::ptrdiff_t>(pcmRead_), take, out.begin());
  pcmRead_ += take;
  if (take < out.size()) {
    // Underrun: fill without moving the play position, which adds the
    // missing time to the playout delay.
    const std::span<int16_t> rest = out.subspan(take);
    if (started_ && settings_.concealment && lastDecoder_ != nullptr) {
      scratch_.clear();
      std::vector<int16_t> concealed;
      lastDecoder_->Conceal(rest.size() * static_cast<size_t>(clockRate_) / static_cast<size_t>(outputRate_) + 1,
                            scratch_);
      Resampler once(clockRate_, outputRate_);
      once.Process(scratch_, concealed);
      concealed.resize(rest.size(), 0);
      std::copy(concealed.begin(), concealed.end(), rest.begin());
    } else {
      std::fill(rest.begin(), rest.end(), 0);
    }
  }
  TrimLatency();
}

int ReceiveSide::BufferedMs() const {
  int ms = static_cast<int>((pcm_.size() - pcmRead_) * 1000 / static_cast<size_t>(outputRate_));
  if (!packets_.empty() && started_) {
    const int64_t end = packets_.rbegin()->first + static_cast<int64_t>(lastPacketSamples_);
    ms += static_cast<int>((end - playExt_) * 1000 / clockRate_);
  }
  return ms;
}

void ReceiveSide::TrimLatency() {
  // With an adaptive buffer, when more than the slack stayed queued through
  // a whole trim window, the excess decoded audio is dropped so that the
  // playout delay shrinks back.
  if (!settings_.adaptive || !started_) {
    return;
  }
  minBufferedMs_ = std::min(minBufferedMs_, BufferedMs());
  if (++pullsInWindow_ < kTrimWindowPulls) {
    return;
  }
  const int excessMs = minBufferedMs_ - kTrimSlackMs;
  if (excessMs > 0) {
    const size_t drop = std::min(pcm_.size() - pcmRead_, static_cast<size_t>(excessMs * outputRate_ / 1000));
    pcmRead_ += drop;
  }
  minBufferedMs_ = 1 << 30;
  pullsInWindow_ = 0;
}

} // namespace mediaengine
