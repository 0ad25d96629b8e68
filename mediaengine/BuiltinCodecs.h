// The codecs built into the engine, in the order TSVoice_GetCodecParams
// lists them, and their encoder and decoder factories.
#pragma once

#include "mediaengine/Codec.h"

#include <vector>

namespace mediaengine {

const std::vector<CodecSpec>& BuiltinCodecs();

// Null for a name or payload type that is not built in, or when the codec
// library fails to make the coder.
std::unique_ptr<Encoder> MakeBuiltinEncoder(const std::string& name);
std::unique_ptr<Decoder> MakeBuiltinDecoder(uint8_t payloadType);

} // namespace mediaengine
