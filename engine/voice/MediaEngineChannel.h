// CMediaEngine: the voice session's wrapper of one library channel. It makes
// the channel (and registers the L16 plug-in on it, wide-band first), holds
// the transport block the channel is started with, and carries the payload
// hooks that scramble every RTP and RTCP packet of the channel.
//
// Threads: created, used and deleted on the thread that owns the voice
// session (the engine worker, or the UI thread before the worker runs). The
// hooks run on the library's audio thread; they read only the channel id
// (atomic) and the keys, which do not change after construction. A channel
// must be deleted (DeleteChannel) before this object goes, so that no hook
// can run against it afterwards; the channel table sees to that.
#pragma once

#include "engine/voice/ScramblerSettings.h"
#include "engine/voice/VoiceEngineLib.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace engine {

class CMediaEngine {
  public:
    CMediaEngine(IVoiceEngineLib& lib, const ScramblerSettings& scrambler);
    virtual ~CMediaEngine() = default;
    CMediaEngine(const CMediaEngine&) = delete;
    CMediaEngine& operator=(const CMediaEngine&) = delete;

    // Makes the library channel when there is none and registers both L16
    // variants on it. False when the library made no channel.
    bool CreateChannel();
    bool HasChannel() const { return created_; }
    int ChannelId() const { return channelId_.load(); }
    // Stops and deletes the library channel (which releases the plug-in
    // contexts); the next CreateChannel makes a new one.
    void DeleteChannel();

    // The block StartChannel gets. The texts it points to live in this
    // object: set them through SetRemote and SetRelayAddress.
    TSVoiceTransportBlock& Transport() { return transport_; }
    void SetRemote(const std::string& address, std::uint16_t port);
    void SetRelayAddress(const char* address); // null: none
    // Puts the payload hooks and this object as their context in the block.
    void InstallHooks();

    IVoiceEngineLib& Lib() { return lib_; }
    const ScramblerKeys& Keys() const { return keys_; }

    static std::uint8_t SendHook(void* context, int channelId, int direction,
                                 const std::uint8_t* in, int inLength, std::uint8_t* out,
                                 int* outLength);
    static std::uint8_t ReceiveHook(void* context, int channelId, int direction,
                                    const std::uint8_t* in, int inLength, std::uint8_t* out,
                                    int* outLength);

  private:
    IVoiceEngineLib& lib_;
    const ScramblerKeys keys_;
    std::atomic<int> channelId_{-1};
    bool created_ = false;
    TSVoiceTransportBlock transport_{};
    std::string remoteAddress_;
    std::string relayAddress_;
};

} // namespace engine
