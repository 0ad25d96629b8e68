#include "mediaengine/G711Ulaw.h"

#include <array>
#include <bit>

namespace mediaengine {

namespace {
constexpr int kBias = 0x84;
constexpr int kClip = 32635;

constexpr int16_t Expand(uint8_t code) {
  const int inverted = static_cast<uint8_t>(~code);
  const int exponent = (inverted >> 4) & 0x07;
  const int mantissa = inverted & 0x0F;
  const int magnitude = (((mantissa << 3) + kBias) << exponent) - kBias;
  return static_cast<int16_t>((inverted & 0x80) ? -magnitude : magnitude);
}

// Decoding runs for every received sample: a 512-byte table made at build
// time does it in one load.
constexpr std::array<int16_t, 256> kLinear = [] {
  std::array<int16_t, 256> table{};
  for (int code = 0; code < 256; ++code) table[code] = Expand(static_cast<uint8_t>(code));
  return table;
}();
} // namespace

uint8_t LinearToUlaw(int16_t sample) {
  int value = sample;
  const int sign = value < 0 ? 0x80 : 0;
  if (value < 0) {
    value = -value;
  }
  if (value > kClip) {
    value = kClip;
  }
  value += kBias;
  // The biased magnitude lies in 0x84..0x7FFF: its top bit (7..14) names
  // the segment, found without searching.
  const int exponent = std::bit_width(static_cast<unsigned>(value)) - 8;
  const int mantissa = (value >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

int16_t UlawToLinear(uint8_t code) { return kLinear[code]; }

} // namespace mediaengine
