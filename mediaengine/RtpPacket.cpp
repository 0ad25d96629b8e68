/*
 * Converts between datagrams and RTP header values with a payload. Parsing moves an offset past
 * the fixed header, CSRC list and extension, checking it against the size before each further
 * read, then cuts the padding from the end. Building writes the fixed header and copies the
 * payload behind it.
 */
#include "mediaengine/RtpPacket.h"

namespace mediaengine {

std::optional<RtpPacket> ParseRtp(std::span<const uint8_t> d) {
  if (d.size() < kRtpHeaderBytes || (d[0] >> 6) != 2) {
    return std::nullopt;
  }
  const bool padding = (d[0] & 0x20) != 0;
  const bool extension = (d[0] & 0x10) != 0;
  const size_t csrcCount = d[0] & 0x0F;
  size_t offset = kRtpHeaderBytes + 4 * csrcCount;
  if (offset > d.size()) {
    return std::nullopt;
  }
  if (extension) {
    if (offset + 4 > d.size()) {
      return std::nullopt;
    }
    // The length counts words after the 4-byte extension header: with two CSRCs and a length of 1,
    // the payload starts at 12 + 8 + 8 = 28.
    offset += 4 + 4 * size_t{ReadBe16(&d[offset + 2])};
    if (offset > d.size()) {
      return std::nullopt;
    }
  }
  size_t end = d.size();
  if (padding) {
    const size_t count = d[end - 1];
    // The last byte counts itself, so zero is invalid; padding may use up the whole payload,
    // leaving it empty.
    if (count == 0 || count > end - offset) {
      return std::nullopt;
    }
    end -= count;
  }
  RtpPacket packet;
  packet.header.marker = (d[1] & 0x80) != 0;
  packet.header.payloadType = d[1] & 0x7F;
  packet.header.sequence = ReadBe16(&d[2]);
  packet.header.timestamp = ReadBe32(&d[4]);
  packet.header.ssrc = ReadBe32(&d[8]);
  packet.payload = d.subspan(offset, end - offset);
  return packet;
}

void BuildRtp(const RtpHeader& h, std::span<const uint8_t> payload, std::vector<uint8_t>& out) {
  out.clear();
  out.push_back(0x80);
  out.push_back(static_cast<uint8_t>((h.marker ? 0x80 : 0) | (h.payloadType & 0x7F)));
  AppendBe16(out, h.sequence);
  AppendBe32(out, h.timestamp);
  AppendBe32(out, h.ssrc);
  out.insert(out.end(), payload.begin(), payload.end());
}

} // namespace mediaengine
