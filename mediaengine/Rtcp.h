// RTCP compounds (RFC 3550): a sender or receiver report with at most one
// report block, followed by SDES with the CNAME. Parsing walks a compound
// with bounds checks and keeps what the engine uses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mediaengine {

struct ReportBlock {
  uint32_t ssrc = 0;
  uint8_t fractionLost = 0;
  int32_t cumulativeLost = 0; // 24-bit signed on the wire
  uint32_t highestSequence = 0;
  uint32_t jitter = 0;
  uint32_t lastSr = 0;
  uint32_t delaySinceLastSr = 0;
};

struct SenderInfo {
  uint64_t ntp = 0;
  uint32_t rtpTimestamp = 0;
  uint32_t packets = 0;
  uint32_t octets = 0;
};

struct RtcpReport {
  uint32_t ssrc = 0;
  std::optional<SenderInfo> sender;  // SR when set, else RR
  std::optional<ReportBlock> block;
  std::string cname;
};

// Replaces `out` by the compound for `report` (its CNAME cut to 255 bytes).
void BuildRtcp(const RtcpReport& report, std::vector<uint8_t>& out);

// The first SR or RR of a valid compound (every packet version 2, lengths
// adding up exactly), with its first report block and the first CNAME.
// Null when the compound is not valid or holds no report.
std::optional<RtcpReport> ParseRtcp(std::span<const uint8_t> compound);

} // namespace mediaengine
