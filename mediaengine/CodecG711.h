// G.711 mu-law ("G.711 uLaw", PT 0) and A-law ("ALaw", PT 8) coders.
#pragma once

#include "mediaengine/Codec.h"

namespace mediaengine {

enum class G711Law { Ulaw, Alaw };

std::unique_ptr<Encoder> MakeG711Encoder(G711Law law);
std::unique_ptr<Decoder> MakeG711Decoder(G711Law law);

} // namespace mediaengine
