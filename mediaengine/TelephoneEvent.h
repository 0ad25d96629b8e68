// Telephone events (RFC 4733): the event codes of the DTMF characters and
// the 4-byte payload.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mediaengine {

// '0'-'9' -> 0-9, '*' -> 10, '#' -> 11, 'A'-'D' -> 12-15, 'F' -> 16.
std::optional<uint8_t> TelephoneEventCode(char event);

struct TelephoneEventPayload {
  uint8_t event = 0;
  bool end = false;
  uint8_t volume = 10; // -dBm0
  uint16_t duration = 0; // in RTP clock units
};

void AppendTelephoneEvent(const TelephoneEventPayload& e, std::vector<uint8_t>& out);
// Null unless the payload is at least 4 bytes.
std::optional<TelephoneEventPayload> ParseTelephoneEvent(std::span<const uint8_t> payload);

} // namespace mediaengine
