#include "mediaengine/TelephoneEvent.h"

namespace mediaengine {

std::optional<uint8_t> TelephoneEventCode(char c) {
  if (c >= '0' && c <= '9') {
    return static_cast<uint8_t>(c - '0');
  }
  if (c >= 'A' && c <= 'D') {
    return static_cast<uint8_t>(12 + (c - 'A'));
  }
  switch (c) {
    case '*':
      return 10;
    case '#':
      return 11;
    case 'F':
      return 16;
    default:
      return std::nullopt;
  }
}

void AppendTelephoneEvent(const TelephoneEventPayload& e, std::vector<uint8_t>& out) {
  out.push_back(e.event);
  out.push_back(static_cast<uint8_t>((e.end ? 0x80 : 0) | (e.volume & 0x3F)));
  out.push_back(static_cast<uint8_t>(e.duration >> 8));
  out.push_back(static_cast<uint8_t>(e.duration));
}

std::optional<TelephoneEventPayload> ParseTelephoneEvent(std::span<const uint8_t> p) {
  if (p.size() < 4) {
    return std::nullopt;
  }
  TelephoneEventPayload e;
  e.event = p[0];
  e.end = (p[1] & 0x80) != 0;
  e.volume = p[1] & 0x3F;
  e.duration = static_cast<uint16_t>((p[2] << 8) | p[3]);
  return e;
}

} // namespace mediaengine
