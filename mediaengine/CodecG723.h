// G.723.1 ("G.723", PT 4) through libavcodec: 30 ms frames of 240 samples,
// sent at 6.3 kbit/s (24 bytes a frame); received frames of every kind
// (6.3k, 5.3k, SID, untransmitted) are split by their type bits and decoded.
// libavcodec is loaded on first use (or by PrepareG723); without it the
// encoder and decoder makers throw.
#pragma once

#include "mediaengine/Codec.h"

namespace mediaengine {

// Loads libavcodec now, off the call path; false when it cannot be loaded.
bool PrepareG723();
std::unique_ptr<Encoder> MakeG723Encoder();
std::unique_ptr<Decoder> MakeG723Decoder();

// Size in bytes of the G.723.1 frame whose first byte is `first`.
size_t G723FrameBytes(uint8_t first);

} // namespace mediaengine
