// G.711 A-law (PCMA): one byte per 16-bit sample, ITU-T G.711 segment
// coding with even bits inverted (XOR 0x55).
#pragma once

#include <cstdint>

namespace mediaengine {

uint8_t LinearToAlaw(int16_t sample);
int16_t AlawToLinear(uint8_t code);

} // namespace mediaengine
