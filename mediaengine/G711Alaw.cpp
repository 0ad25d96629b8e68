#include "mediaengine/G711Alaw.h"

#include <array>
#include <bit>

namespace mediaengine {

namespace {
constexpr int16_t Expand(uint8_t code) {
  const int value = code ^ 0x55;
  const int segment = (value >> 4) & 0x07;
  int magnitude = (value & 0x0F) << 4;
  if (segment == 0) {
    magnitude += 8;
  } else {
    magnitude = (magnitude + 0x108) << (segment - 1);
  }
  return static_cast<int16_t>((value & 0x80) ? magnitude : -magnitude);
}

// Decoding runs for every received sample: a 512-byte table made at build
// time does it in one load.
constexpr std::array<int16_t, 256> kLinear = [] {
  std::array<int16_t, 256> table{};
  for (int code = 0; code < 256; ++code) table[code] = Expand(static_cast<uint8_t>(code));
  return table;
}();
} // namespace

uint8_t LinearToAlaw(int16_t sample) {
  int value = sample >> 3; // A-law works on 13-bit magnitudes
  int sign = 0x80;
  if (value < 0) {
    sign = 0;
    value = -value - 1;
  }
  if (value > 0xFFF) {
    value = 0xFFF;
  }
  int code;
  if (value < 32) {
    code = value >> 1;
  } else {
    // Segments 1..7 hold 32..63, 64..127, ..., 2048..4095: the top bit
    // names the segment, found without searching.
    const int segment = std::bit_width(static_cast<unsigned>(value)) - 5;
    code = (segment << 4) | ((value >> segment) & 0x0F);
  }
  return static_cast<uint8_t>((code | sign) ^ 0x55);
}

int16_t AlawToLinear(uint8_t code) { return kLinear[code]; }

} // namespace mediaengine
