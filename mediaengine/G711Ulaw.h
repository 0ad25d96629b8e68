// G.711 mu-law (PCMU): one byte per 16-bit sample, ITU-T G.711 segment
// coding with the bias of 0x84 and inverted bits.
#pragma once

#include <cstdint>

namespace mediaengine {

uint8_t LinearToUlaw(int16_t sample);
int16_t UlawToLinear(uint8_t code);

} // namespace mediaengine
