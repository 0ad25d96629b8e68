// The running part of a channel: its RTP and RTCP sockets, its audio
// source and sink, and the media thread that wakes once per packet time,
// reads the datagrams that arrived and moves the due 20 ms frames each way. Made by Channel::Start
// and destroyed by Channel::Stop (which joins the thread). The setters may be called from any
// thread; they take effect at the next wake-up.
#pragma once

#include "mediaengine/AudioDevice.h"
#include "mediaengine/Channel.h"
#include "mediaengine/ReceiveSide.h"
#include "mediaengine/SendSide.h"
#include "mediaengine/UdpSocket.h"

#include <netinet/in.h>

#include <deque>
#include <optional>
#include <thread>

namespace mediaengine {

struct SessionConfig {
    int channelId = 0;
    sockaddr_in remoteRtp{};
    sockaddr_in remoteRtcp{};
    std::optional<in_addr> bindAddress;
    uint16_t localPort = 0;
    bool sendRtcp = true;
    int rtcpIntervalSeconds = TS_RTCP_INTERVAL_DEFAULT;
    TSPayloadHook sendHook = nullptr;
    TSPayloadHook receiveHook = nullptr;
    void* hookContext = nullptr;
    CodecSpec codec;
    int packetTime8k = TS_PACKET_SAMPLES_60MS;
    PlayoutSettings playout;
    std::vector<std::shared_ptr<PluginCodec>> plugins;
};

// Encoder for a codec of the built-ins or of `plugins`; null when none.
std::unique_ptr<Encoder> MakeEncoderFor(const CodecSpec& codec,
                                        const std::vector<std::shared_ptr<PluginCodec>>& plugins);
// Decoder factory over the built-ins and `plugins`.
DecoderFactory MakeDecoderFactory(std::vector<std::shared_ptr<PluginCodec>> plugins);

class MediaSession {
  public:
    // Null with *error a TS_ERR_* when a socket or device cannot be opened.
    static std::unique_ptr<MediaSession> Start(SessionConfig config, const DeviceSelection& devices,
                                               AudioLevels& levels, int* error);
    ~MediaSession();
    MediaSession(const MediaSession&) = delete;
    MediaSession& operator=(const MediaSession&) = delete;

    void SetCodec(const CodecSpec& codec);
    void SetPacketTime(int samples8k);
    void SetPlayout(const PlayoutSettings& playout);
    void QueueEvent(uint8_t event, int durationMs);

  private:
    MediaSession(SessionConfig config, AudioLevels& levels);
    void Run();
    void Loop();
    int64_t FramesPerPacket() const;
    void Tick();
    void ApplyControl();
    void DrainRtp();
    void DrainRtcp();
    void SendRtcpReport();
    // Runs the hook over `packet`; false when the packet is to be dropped.
    bool Hook(TSPayloadHook hook, int direction, std::vector<uint8_t>& packet);
    void Send(UdpSocket& socket, const sockaddr_in& to, int direction,
              std::vector<uint8_t>& packet);

    SessionConfig config_;
    AudioLevels& levels_;
    int rate_ = 8000; // device rate: the send codec's clock at start
    UdpSocket rtp_;
    UdpSocket rtcp_;
    int wakeFd_ = -1;
    std::unique_ptr<AudioSource> source_;
    std::unique_ptr<AudioSink> sink_;
    SendSide send_;
    ReceiveSide receive_;
    std::unique_ptr<Resampler> micToCodec_;

    // Handed over from the control operations to the media thread.
    std::mutex control_;
    std::optional<CodecSpec> pendingCodec_;
    std::optional<int> pendingPacketTime_;
    std::optional<PlayoutSettings> pendingPlayout_;
    std::deque<std::pair<uint8_t, int>> pendingEvents_;

    std::vector<int16_t> frame_;
    std::vector<int16_t> codecFrame_;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> hooked_;
    int64_t nextRtcpMs_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace mediaengine
