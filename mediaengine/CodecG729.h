// G.729 ("G.729", PT 18) through bcg729: 10 ms frames of 80 samples, 10
// bytes each; a trailing 2-byte Annex B SID frame is decoded as comfort
// noise; lost frames use the decoder's own concealment.
#pragma once

#include "mediaengine/Codec.h"

namespace mediaengine {

std::unique_ptr<Encoder> MakeG729Encoder();
std::unique_ptr<Decoder> MakeG729Decoder();

} // namespace mediaengine
