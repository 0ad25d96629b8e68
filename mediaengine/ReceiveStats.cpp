/*
 * Counts the packets of one source and turns the counts into report blocks. Each packet updates
 * the highest sequence number, the received total and the jitter; building a block compares these
 * with the totals saved by the block before, so every block closes an interval. A change of SSRC
 * wipes everything, the sender report times included.
 */
#include "mediaengine/ReceiveStats.h"

#include <algorithm>
#include <cstdlib>

namespace mediaengine {

void ReceiveStats::OnPacket(uint32_t ssrc, uint16_t sequence, uint32_t timestamp, uint32_t arrival) {
  if (received_ == 0 || ssrc != ssrc_) {
    *this = ReceiveStats{};
    ssrc_ = ssrc;
    baseSeq_ = sequence;
    maxSeq_ = sequence;
    transit_ = static_cast<int32_t>(arrival - timestamp);
  }
  const uint16_t delta = static_cast<uint16_t>(sequence - maxSeq_);
  // Differences below 0x8000 count as forward, so a late packet cannot move the maximum back. From
  // 65535 to 2 the delta is 3, and the numerically smaller number marks a wrap.
  if (delta < 0x8000 && received_ > 0) {
    if (sequence < maxSeq_) {
      ++cycles_;
    }
    maxSeq_ = sequence;
  }
  ++received_;
  const int64_t transit = static_cast<int32_t>(arrival - timestamp);
  const int64_t d = std::llabs(transit - transit_);
  transit_ = transit;
  jitter_ += (static_cast<double>(d) - jitter_) / 16.0;
}

void ReceiveStats::OnSenderReport(uint64_t ntp, int64_t nowMs) {
  lastSr_ = static_cast<uint32_t>(ntp >> 16);
  lastSrAtMs_ = nowMs;
}

ReportBlock ReceiveStats::MakeBlock(int64_t nowMs) {
  ReportBlock b;
  b.ssrc = ssrc_;
  const uint64_t extendedMax = (uint64_t{cycles_} << 16) + maxSeq_;
  // Base 65530 and maximum 5 after one wrap give 65541 - 65530 + 1 = 12.
  const uint64_t expected = extendedMax - baseSeq_ + 1;
  const int64_t lost = static_cast<int64_t>(expected) - static_cast<int64_t>(received_);
  b.cumulativeLost = static_cast<int32_t>(std::clamp<int64_t>(lost, -0x800000, 0x7FFFFF));
  const int64_t expectedInterval = static_cast<int64_t>(expected - expectedPrior_);
  const int64_t receivedInterval = static_cast<int64_t>(received_ - receivedPrior_);
  const int64_t lostInterval = expectedInterval - receivedInterval;
  // In 1/256 units: 50 expected and 45 received give 5 * 256 / 50 = 25. Duplicates can push the
  // interval loss below zero, which reports as 0.
  b.fractionLost = expectedInterval <= 0 || lostInterval <= 0
                       ? 0
                       : static_cast<uint8_t>(std::min<int64_t>(255, (lostInterval << 8) / expectedInterval));
  expectedPrior_ = expected;
  receivedPrior_ = received_;
  b.highestSequence = static_cast<uint32_t>(extendedMax);
  b.jitter = static_cast<uint32_t>(jitter_);
  b.lastSr = lastSr_;
  if (lastSr_ != 0) {
    // Units of 1/65536 second: 1500 ms becomes 98304.
    b.delaySinceLastSr = static_cast<uint32_t>((nowMs - lastSrAtMs_) * 65536 / 1000);
  }
  return b;
}

} // namespace mediaengine
