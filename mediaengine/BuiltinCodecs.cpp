#include "mediaengine/BuiltinCodecs.h"

#include "mediaengine/CodecG711.h"
#include "mediaengine/CodecG723.h"
#include "mediaengine/CodecG729.h"
#include "mediaengine/Log.h"
#include "mediaengine/MediaEngine.h"

#include <algorithm>
#include <exception>

namespace mediaengine {

const std::vector<CodecSpec>& BuiltinCodecs() {
    // The names are the ones the phone engine's codec table looks for.
    static const std::vector<CodecSpec> kCodecs = {
        {"G.723", TS_PT_G723, 8000, 240, 6300, 0},
        {"G.729", TS_PT_G729, 8000, 80, 8000, 0},
        {"G.711 uLaw", TS_PT_PCMU, 8000, 1, 64000, 0},
        {"ALaw", TS_PT_PCMA, 8000, 1, 64000, 0},
    };
    return kCodecs;
}

std::unique_ptr<Encoder> MakeBuiltinEncoder(const std::string& name) {
    try {
        if (name == "G.723") {
            return MakeG723Encoder();
        }
        if (name == "G.729") {
            return MakeG729Encoder();
        }
        if (name == "G.711 uLaw") {
            return MakeG711Encoder(G711Law::Ulaw);
        }
        if (name == "ALaw") {
            return MakeG711Encoder(G711Law::Alaw);
        }
    } catch (const std::exception& e) {
        Log(LogLevel::Error, "cannot make the %s encoder: %s", name.c_str(), e.what());
    }
    return nullptr;
}

bool PrepareBuiltinCodec(const std::string& name) {
    if (name == "G.723") {
        return PrepareG723();
    }
    return std::any_of(BuiltinCodecs().begin(), BuiltinCodecs().end(),
                       [&](const CodecSpec& spec) { return spec.name == name; });
}

std::unique_ptr<Decoder> MakeBuiltinDecoder(uint8_t payloadType) {
    try {
        switch (payloadType) {
        case TS_PT_G723:
            return MakeG723Decoder();
        case TS_PT_G729:
            return MakeG729Decoder();
        case TS_PT_PCMU:
            return MakeG711Decoder(G711Law::Ulaw);
        case TS_PT_PCMA:
            return MakeG711Decoder(G711Law::Alaw);
        default:
            break;
        }
    } catch (const std::exception& e) {
        Log(LogLevel::Error, "cannot make the decoder for payload type %u: %s", payloadType,
            e.what());
    }
    return nullptr;
}

} // namespace mediaengine
