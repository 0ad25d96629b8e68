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

// Loads the library a built-in codec opens on first use; false for a name
// that is not built in or a library that cannot be loaded.
bool PrepareBuiltinCodec(const std::string& name);

} // namespace mediaengine
