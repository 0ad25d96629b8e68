// RTP packets (RFC 3550): parsed from a datagram into a value with bounds
// checks, and built from a header value and a payload.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mediaengine {

inline constexpr size_t kRtpHeaderBytes = 12;

struct RtpHeader {
  bool marker = false;
  uint8_t payloadType = 0;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
};

struct RtpPacket {
  RtpHeader header;
  std::span<const uint8_t> payload; // into the parsed datagram
};

// Null for anything but a version-2 packet whose CSRC list, extension and
// padding all lie inside the datagram. The payload excludes the padding.
std::optional<RtpPacket> ParseRtp(std::span<const uint8_t> datagram);

// Replaces `out` by the 12-byte header (no CSRC, extension or padding)
// followed by the payload.
void BuildRtp(const RtpHeader& header, std::span<const uint8_t> payload, std::vector<uint8_t>& out);

// Big-endian field helpers shared by the packet codecs.
inline uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t ReadBe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline void AppendBe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
inline void AppendBe32(std::vector<uint8_t>& out, uint32_t v) {
  AppendBe16(out, static_cast<uint16_t>(v >> 16));
  AppendBe16(out, static_cast<uint16_t>(v));
}

} // namespace mediaengine
