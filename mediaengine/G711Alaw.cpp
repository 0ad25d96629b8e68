#include "mediaengine/G711Alaw.h"

namespace mediaengine {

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
    int segment = 1;
    for (int limit = 64; value >= limit && segment < 7; limit <<= 1) {
      ++segment;
    }
    code = (segment << 4) | ((value >> segment) & 0x0F);
  }
  return static_cast<uint8_t>((code | sign) ^ 0x55);
}

int16_t AlawToLinear(uint8_t code) {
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

} // namespace mediaengine
