/*
 * Writes and reads RTCP compounds. Building appends the report and then the SDES packet to one
 * buffer, filling in each length field once its packet is complete. Parsing steps from packet to
 * packet by those length fields, takes the first report and the first CNAME it meets, and skips
 * other packet types. A bad length, version or padding rejects the whole compound, even if a
 * report was already read.
 */
#include "mediaengine/Rtcp.h"

#include "mediaengine/RtpPacket.h"

namespace mediaengine {

namespace {

constexpr uint8_t kSr = 200;
constexpr uint8_t kRr = 201;
constexpr uint8_t kSdes = 202;
constexpr uint8_t kCname = 1;
constexpr size_t kReportBlockBytes = 24;

void AppendBlock(std::vector<uint8_t>& out, const ReportBlock& b) {
  AppendBe32(out, b.ssrc);
  // The mask keeps the sign bits of a negative count out of the fraction byte above it: -1 goes
  // out as 0xFFFFFF.
  const uint32_t lost = static_cast<uint32_t>(b.cumulativeLost) & 0xFFFFFF;
  AppendBe32(out, (uint32_t{b.fractionLost} << 24) | lost);
  AppendBe32(out, b.highestSequence);
  AppendBe32(out, b.jitter);
  AppendBe32(out, b.lastSr);
  AppendBe32(out, b.delaySinceLastSr);
}

ReportBlock ReadBlock(const uint8_t* p) {
  ReportBlock b;
  b.ssrc = ReadBe32(p);
  b.fractionLost = p[4];
  int32_t lost = static_cast<int32_t>(ReadBe32(p + 4) & 0xFFFFFF);
  // Extends the 24-bit sign: 0xFFFFFF - 0x1000000 = -1.
  if ((lost & 0x800000) != 0) {
    lost -= 0x1000000;
  }
  b.cumulativeLost = lost;
  b.highestSequence = ReadBe32(p + 8);
  b.jitter = ReadBe32(p + 12);
  b.lastSr = ReadBe32(p + 16);
  b.delaySinceLastSr = ReadBe32(p + 20);
  return b;
}

// Call only when the packet starting at `start` is complete and a multiple of 4 bytes long. The
// field holds the 32-bit words minus one: a sender report with one block has 52 bytes, so 12.
void SetLength(std::vector<uint8_t>& out, size_t start) {
  const size_t words = (out.size() - start) / 4 - 1;
  out[start + 2] = static_cast<uint8_t>(words >> 8);
  out[start + 3] = static_cast<uint8_t>(words);
}

} // namespace

void BuildRtcp(const RtcpReport& r, std::vector<uint8_t>& out) {
  out.clear();
  out.push_back(static_cast<uint8_t>(0x80 | (r.block ? 1 : 0)));
  out.push_back(r.sender ? kSr : kRr);
  AppendBe16(out, 0);
  AppendBe32(out, r.ssrc);
  if (r.sender) {
    AppendBe32(out, static_cast<uint32_t>(r.sender->ntp >> 32));
    AppendBe32(out, static_cast<uint32_t>(r.sender->ntp));
    AppendBe32(out, r.sender->rtpTimestamp);
    AppendBe32(out, r.sender->packets);
    AppendBe32(out, r.sender->octets);
  }
  if (r.block) {
    AppendBlock(out, *r.block);
  }
  SetLength(out, 0);

  const size_t sdes = out.size();
  // The item length is a single byte, so a longer name could not be described.
  const std::string cname = r.cname.substr(0, 255);
  out.push_back(0x81);
  out.push_back(kSdes);
  AppendBe16(out, 0);
  AppendBe32(out, r.ssrc);
  out.push_back(kCname);
  out.push_back(static_cast<uint8_t>(cname.size()));
  out.insert(out.end(), cname.begin(), cname.end());
  // The item list ends with a zero byte, then zeros up to a 32-bit boundary.
  do {
    // At least one zero is needed even on a boundary: a 2-byte name ends at 12 bytes and gets four
    // zeros, a 3-byte name ends at 13 and gets three.
    out.push_back(0);
  } while ((out.size() - sdes) % 4 != 0);
  SetLength(out, sdes);
}

std::optional<RtcpReport> ParseRtcp(std::span<const uint8_t> c) {
  std::optional<RtcpReport> report;
  std::string cname;
  size_t pos = 0;
  while (pos < c.size()) {
    if (c.size() - pos < 4 || (c[pos] >> 6) != 2) {
      return std::nullopt;
    }
    const size_t size = (size_t{ReadBe16(&c[pos + 2])} + 1) * 4;
    if (size > c.size() - pos) {
      return std::nullopt;
    }
    const uint8_t* p = &c[pos];
    size_t end = size;
    if ((p[0] & 0x20) != 0) {
      const size_t padding = p[size - 1];
      // The count includes its own byte, so zero is invalid, and it may not reach into the 4-byte
      // header.
      if (padding == 0 || padding > size - 4) {
        return std::nullopt;
      }
      end -= padding;
    }
    const size_t count = p[0] & 0x1F;
    const uint8_t type = p[1];
    if (!report && (type == kSr || type == kRr)) {
      // Header and SSRC take 8 bytes; a sender report adds 20 bytes of sender info before its
      // blocks.
      const size_t fixed = type == kSr ? 28 : 8;
      // Every announced block must fit, though only the first is read. Bytes left after the blocks
      // are tolerated.
      if (end < fixed + count * kReportBlockBytes) {
        return std::nullopt;
      }
      RtcpReport r;
      r.ssrc = ReadBe32(p + 4);
      if (type == kSr) {
        SenderInfo s;
        s.ntp = (uint64_t{ReadBe32(p + 8)} << 32) | ReadBe32(p + 12);
        s.rtpTimestamp = ReadBe32(p + 16);
        s.packets = ReadBe32(p + 20);
        s.octets = ReadBe32(p + 24);
        r.sender = s;
      }
      if (count > 0) {
        r.block = ReadBlock(p + fixed);
      }
      report = r;
    } else if (type == kSdes && count > 0 && cname.empty() && end >= 8) {
      // First chunk only: SSRC, then items up to a zero type byte.
      for (size_t i = 8; i + 2 <= end && p[i] != 0;) {
        const size_t length = p[i + 1];
        // An item that overruns the packet ends the search for a name but does not invalidate the
        // compound.
        if (i + 2 + length > end) {
          break;
        }
        if (p[i] == kCname) {
          cname.assign(reinterpret_cast<const char*>(p + i + 2), length);
          break;
        }
        i += 2 + length;
      }
    }
    pos += size;
  }
  // The name is kept apart until here because the SDES packet may come before the report.
  if (report) {
    report->cname = cname;
  }
  return report;
}

} // namespace mediaengine
