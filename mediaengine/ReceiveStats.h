// Reception statistics of one RTP source for the report block of our RTCP
// reports (RFC 3550 appendix A.3 and A.8).
#pragma once

#include "mediaengine/Rtcp.h"

#include <cstdint>

namespace mediaengine {

class ReceiveStats {
 public:
  // A packet from `ssrc`; arrival in RTP clock units. A new SSRC restarts.
  void OnPacket(uint32_t ssrc, uint16_t sequence, uint32_t timestamp, uint32_t arrival);
  // An SR from the peer: keep the middle of its NTP time and when it came.
  void OnSenderReport(uint64_t ntp, int64_t nowMs);
  bool any() const { return received_ > 0; }
  uint64_t received() const { return received_; }
  // The report block; resets the interval counters for the fraction lost.
  ReportBlock MakeBlock(int64_t nowMs);

 private:
  uint32_t ssrc_ = 0;
  uint64_t received_ = 0;
  uint16_t maxSeq_ = 0;
  uint32_t cycles_ = 0;
  uint32_t baseSeq_ = 0;
  uint64_t expectedPrior_ = 0;
  uint64_t receivedPrior_ = 0;
  int64_t transit_ = 0;
  double jitter_ = 0;
  uint32_t lastSr_ = 0;
  int64_t lastSrAtMs_ = 0;
};

} // namespace mediaengine
