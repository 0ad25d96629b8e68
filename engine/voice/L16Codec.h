// The L16 codec plug-in: uncompressed 16-bit linear PCM, sent big-endian as
// RTP's L16 wants, in a wide-band ("L16-WB", 16 kHz, payload type 91) and a
// narrow-band ("L16-NB", 8 kHz, payload type 92) variant. The voice session
// registers both on every channel it opens, through the library's plug-in
// interface (TSVoice_RegisterCodec); the library then makes encoders and
// decoders through the codec table.
//
// Threads: the entries run on whatever thread the library uses; a coder
// touches only its own buffer, and its output stays valid until its next call.
#pragma once

#include "engine/voice/VoiceEngineLib.h"
#include "mediaengine/MediaEngine.h"

namespace engine {

inline constexpr char kL16WideName[] = "L16-WB";
inline constexpr char kL16NarrowName[] = "L16-NB";
inline constexpr int kL16WidePayloadType = 91;
inline constexpr int kL16NarrowPayloadType = 92;

// Bytes of a coder's buffer: the largest encode output or decode input.
inline constexpr int kL16WideBufferBytes = 2560;
inline constexpr int kL16NarrowBufferBytes = 1280;

// Registers one variant on a library channel. On success returns the codec
// context, which the library now owns and frees through the table's
// ReleaseCodec; the caller may keep the pointer to know what registered but
// must not free it. Returns nullptr when the library refused the codec (the
// context is freed here).
void* RegisterL16Codec(IVoiceEngineLib& lib, int channelId, bool wide);

// The codec table given to the library; static, valid for the whole process.
const TSCodecTable& L16CodecTable();

} // namespace engine
