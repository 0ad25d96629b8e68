#include "engine/voice/MediaEngineChannel.h"

#include "engine/voice/L16Codec.h"
#include "engine/voice/PayloadScrambler.h"

#include <span>

namespace engine {
namespace {

using Transform = bool (*)(const ScrambleKey&, std::span<const std::uint8_t>,
                           std::span<std::uint8_t>, std::size_t*);

// The common part of both hooks: checks that the packet belongs to the
// context's channel and is RTP or RTCP, then applies the transform of its
// direction. 0 leaves the packet to the library unchanged.
std::uint8_t RunHook(void* context, int channelId, int direction, const std::uint8_t* in,
                     int inLength, std::uint8_t* out, int* outLength, Transform rtp,
                     Transform rtcp) {
    const auto* media = static_cast<const CMediaEngine*>(context);
    if (media == nullptr || channelId != media->ChannelId() || in == nullptr || out == nullptr ||
        outLength == nullptr || inLength < 0 || *outLength < 0) {
        return 0;
    }
    Transform transform = nullptr;
    const ScrambleKey* key = nullptr;
    if (direction == TS_HOOK_RTP) {
        transform = rtp;
        key = &media->Keys().rtp;
    } else if (direction == TS_HOOK_RTCP) {
        transform = rtcp;
        key = &media->Keys().rtcp;
    } else {
        return 0;
    }
    std::size_t length = 0;
    if (!transform(*key, std::span(in, static_cast<std::size_t>(inLength)),
                   std::span(out, static_cast<std::size_t>(*outLength)), &length)) {
        return 0;
    }
    *outLength = static_cast<int>(length);
    return 1;
}

} // namespace

CMediaEngine::CMediaEngine(IVoiceEngineLib& lib, const ScramblerSettings& scrambler)
    : lib_(lib), keys_(MakeScramblerKeys(scrambler)) {}

bool CMediaEngine::CreateChannel() {
    if (created_) {
        return true;
    }
    int id = -1;
    if (lib_.CreateChannel(&id) != TS_OK) {
        return false;
    }
    channelId_.store(id);
    created_ = true;
    // The library owns the contexts that registered and releases them with
    // the channel; a refused variant is simply missing from the channel.
    RegisterL16Codec(lib_, id, true);
    RegisterL16Codec(lib_, id, false);
    return true;
}

void CMediaEngine::DeleteChannel() {
    if (!created_) {
        return;
    }
    const int id = channelId_.load();
    lib_.StopChannel(id);
    lib_.DeleteChannel(id);
    created_ = false;
    channelId_.store(-1);
}

void CMediaEngine::SetRemote(const std::string& address, std::uint16_t port) {
    remoteAddress_ = address;
    transport_.remoteAddress = remoteAddress_.c_str();
    transport_.remotePort = port;
}

void CMediaEngine::SetRelayAddress(const char* address) {
    if (address == nullptr) {
        transport_.relayAddress = nullptr;
        return;
    }
    relayAddress_ = address;
    transport_.relayAddress = relayAddress_.c_str();
}

void CMediaEngine::InstallHooks() {
    transport_.sendHook = &CMediaEngine::SendHook;
    transport_.receiveHook = &CMediaEngine::ReceiveHook;
    transport_.hookContext = this;
}

std::uint8_t CMediaEngine::SendHook(void* context, int channelId, int direction,
                                    const std::uint8_t* in, int inLength, std::uint8_t* out,
                                    int* outLength) {
    return RunHook(context, channelId, direction, in, inLength, out, outLength, EncodeRtp,
                   EncodeRtcp);
}

std::uint8_t CMediaEngine::ReceiveHook(void* context, int channelId, int direction,
                                       const std::uint8_t* in, int inLength, std::uint8_t* out,
                                       int* outLength) {
    return RunHook(context, channelId, direction, in, inLength, out, outLength, DecodeRtp,
                   DecodeRtcp);
}

} // namespace engine
