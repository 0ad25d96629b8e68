#include "mediaengine/MediaSession.h"

#include "mediaengine/BuiltinCodecs.h"
#include "mediaengine/Log.h"
#include "mediaengine/Rtcp.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace mediaengine {

namespace {

constexpr int kTickMs = 20;
constexpr int kMaxCatchUpTicks = 10;
constexpr int kMaxDatagramsPerWake = 64; // per socket and wake-up
constexpr size_t kHookSlack = 64;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint64_t NtpNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    const uint64_t seconds = static_cast<uint64_t>(micros / 1000000) + 2208988800ULL;
    const uint64_t fraction = (static_cast<uint64_t>(micros % 1000000) << 32) / 1000000;
    return (seconds << 32) | fraction;
}

uint32_t RandomWord() {
    static thread_local std::mt19937 generator{std::random_device{}()};
    return static_cast<uint32_t>(generator());
}

void ApplyGain(std::span<int16_t> samples, int gain) {
    if (gain >= TS_GAIN_UNITY) {
        return;
    }
    for (int16_t& s : samples) {
        s = static_cast<int16_t>(s * gain / TS_GAIN_UNITY);
    }
}

std::shared_ptr<PluginCodec> FindPlugin(const std::vector<std::shared_ptr<PluginCodec>>& plugins,
                                        const std::string& name) {
    for (const auto& p : plugins) {
        if (p->spec().name == name) {
            return p;
        }
    }
    return nullptr;
}

} // namespace

std::unique_ptr<Encoder> MakeEncoderFor(const CodecSpec& codec,
                                        const std::vector<std::shared_ptr<PluginCodec>>& plugins) {
    if (std::shared_ptr<PluginCodec> plugin = FindPlugin(plugins, codec.name)) {
        return PluginCodec::MakeEncoder(plugin);
    }
    return MakeBuiltinEncoder(codec.name);
}

DecoderFactory MakeDecoderFactory(std::vector<std::shared_ptr<PluginCodec>> plugins) {
    return [plugins = std::move(plugins)](uint8_t pt) -> std::optional<DecoderSlot> {
        for (const auto& p : plugins) {
            if (p->spec().payloadType == pt) {
                std::unique_ptr<Decoder> d = PluginCodec::MakeDecoder(p);
                if (!d) {
                    return std::nullopt;
                }
                return DecoderSlot{p->spec().clockRate, std::move(d)};
            }
        }
        for (const CodecSpec& spec : BuiltinCodecs()) {
            if (spec.payloadType == pt) {
                std::unique_ptr<Decoder> d = MakeBuiltinDecoder(pt);
                if (!d) {
                    return std::nullopt;
                }
                return DecoderSlot{spec.clockRate, std::move(d)};
            }
        }
        return std::nullopt;
    };
}

MediaSession::MediaSession(SessionConfig config, AudioLevels& levels)
    : config_(std::move(config)), levels_(levels), rate_(config_.codec.clockRate),
      send_(RandomWord(), static_cast<uint16_t>(RandomWord()), RandomWord()),
      receive_(config_.codec.clockRate, MakeDecoderFactory(config_.plugins)) {}

std::unique_ptr<MediaSession> MediaSession::Start(SessionConfig config,
                                                  const DeviceSelection& devices,
                                                  AudioLevels& levels, int* error) {
    std::unique_ptr<MediaSession> s(new MediaSession(std::move(config), levels));
    const SessionConfig& c = s->config_;
    const in_addr* bindTo = c.bindAddress ? &*c.bindAddress : nullptr;
    if (!s->rtp_.Bind(bindTo, c.localPort) ||
        !s->rtcp_.Bind(bindTo, static_cast<uint16_t>(c.localPort + 1))) {
        Log(LogLevel::Error, "channel %d: cannot bind ports %u/%u", c.channelId, c.localPort,
            c.localPort + 1);
        *error = TS_ERR_NETWORK;
        return nullptr;
    }
    std::string why;
    s->source_ = OpenAudioSource(devices.input, s->rate_, why);
    if (s->source_) {
        s->sink_ = OpenAudioSink(devices.output, s->rate_, why);
    }
    if (!s->source_ || !s->sink_) {
        Log(LogLevel::Error, "channel %d: %s", c.channelId, why.c_str());
        *error = TS_ERR_DEVICE;
        return nullptr;
    }
    std::unique_ptr<Encoder> encoder = MakeEncoderFor(c.codec, c.plugins);
    if (!encoder) {
        *error = TS_ERR_NO_CODEC;
        return nullptr;
    }
    s->send_.SetCodec(c.codec, std::move(encoder));
    s->send_.SetPacketTime(c.packetTime8k);
    s->receive_.SetSettings(c.playout);
    s->micToCodec_ = std::make_unique<Resampler>(s->rate_, c.codec.clockRate);
    s->wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s->wakeFd_ < 0) {
        *error = TS_ERR_INTERNAL;
        return nullptr;
    }
    s->buffer_.resize(TS_MAX_PACKET + 1);
    s->thread_ = std::thread(&MediaSession::Run, s.get());
    return s;
}

MediaSession::~MediaSession() {
    stop_ = true;
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
}

void MediaSession::SetCodec(const CodecSpec& codec) {
    std::lock_guard lock(control_);
    pendingCodec_ = codec;
}

void MediaSession::SetPacketTime(int samples8k) {
    std::lock_guard lock(control_);
    pendingPacketTime_ = samples8k;
}

void MediaSession::SetPlayout(const PlayoutSettings& playout) {
    std::lock_guard lock(control_);
    pendingPlayout_ = playout;
}

void MediaSession::QueueEvent(uint8_t event, int durationMs) {
    std::lock_guard lock(control_);
    pendingEvents_.emplace_back(event, durationMs);
}

void MediaSession::ApplyControl() {
    std::optional<CodecSpec> codec;
    std::optional<int> packetTime;
    std::optional<PlayoutSettings> playout;
    std::deque<std::pair<uint8_t, int>> events;
    {
        std::lock_guard lock(control_);
        codec.swap(pendingCodec_);
        packetTime.swap(pendingPacketTime_);
        playout.swap(pendingPlayout_);
        events.swap(pendingEvents_);
    }
    if (codec && codec->name != send_.codec().name) {
        if (std::unique_ptr<Encoder> encoder = MakeEncoderFor(*codec, config_.plugins)) {
            send_.SetCodec(*codec, std::move(encoder));
            send_.SetPacketTime(config_.packetTime8k);
            micToCodec_ = std::make_unique<Resampler>(rate_, codec->clockRate);
        }
    }
    if (packetTime) {
        config_.packetTime8k = *packetTime;
        send_.SetPacketTime(*packetTime);
    }
    if (playout) {
        receive_.SetSettings(*playout);
    }
    for (const auto& [event, duration] : events) {
        send_.QueueEvent(event, duration);
    }
}

bool MediaSession::Hook(TSPayloadHook hook, int direction, std::vector<uint8_t>& packet) {
    if (hook == nullptr) {
        return true;
    }
    const size_t capacity = packet.size() + kHookSlack;
    hooked_.resize(capacity);
    int outLength = static_cast<int>(capacity);
    if (hook(config_.hookContext, config_.channelId, direction, packet.data(),
             static_cast<int>(packet.size()), hooked_.data(), &outLength) == 0) {
        return true;
    }
    if (outLength < 1 || static_cast<size_t>(outLength) > capacity) {
        return false;
    }
    packet.assign(hooked_.begin(), hooked_.begin() + outLength);
    return true;
}

void MediaSession::Send(UdpSocket& socket, const sockaddr_in& to, int direction,
                        std::vector<uint8_t>& packet) {
    if (Hook(config_.sendHook, direction, packet) && packet.size() <= TS_MAX_PACKET) {
        socket.SendTo(to, packet);
    }
}

void MediaSession::Tick() {
    ApplyControl();
    const size_t frameSamples = static_cast<size_t>(rate_ / 50);
    frame_.resize(frameSamples);
    source_->Capture(frame_);
    if (levels_.micMuted.load()) {
        std::fill(frame_.begin(), frame_.end(), 0);
    } else {
        ApplyGain(frame_, levels_.micGain.load());
    }
    codecFrame_.clear();
    micToCodec_->Process(frame_, codecFrame_);
    std::vector<std::vector<uint8_t>> packets;
    send_.OnFrame(codecFrame_, packets);
    for (std::vector<uint8_t>& p : packets) {
        Send(rtp_, config_.remoteRtp, TS_HOOK_RTP, p);
    }
    receive_.Pull(frame_);
    ApplyGain(frame_, levels_.speakerGain.load());
    sink_->Play(frame_);
}

void MediaSession::DrainRtp() {
    for (int i = 0; i < kMaxDatagramsPerWake; ++i) {
        sockaddr_in from{};
        const ssize_t n = rtp_.Receive(buffer_, from);
        if (n < 0) {
            return;
        }
        if (from.sin_addr.s_addr != config_.remoteRtp.sin_addr.s_addr || n < 12 ||
            n > TS_MAX_PACKET) {
            continue; // not our peer, or truncated or oversized
        }
        std::vector<uint8_t> packet(buffer_.begin(), buffer_.begin() + n);
        if (Hook(config_.receiveHook, TS_HOOK_RTP, packet)) {
            receive_.OnRtp(packet, NowMs());
        }
    }
}

void MediaSession::DrainRtcp() {
    for (int i = 0; i < kMaxDatagramsPerWake; ++i) {
        sockaddr_in from{};
        const ssize_t n = rtcp_.Receive(buffer_, from);
        if (n < 0) {
            return;
        }
        if (from.sin_addr.s_addr != config_.remoteRtp.sin_addr.s_addr || n < 8 ||
            n > TS_MAX_PACKET) {
            continue;
        }
        std::vector<uint8_t> packet(buffer_.begin(), buffer_.begin() + n);
        if (!Hook(config_.receiveHook, TS_HOOK_RTCP, packet)) {
            continue;
        }
        if (const std::optional<RtcpReport> report = ParseRtcp(packet); report && report->sender) {
            receive_.stats().OnSenderReport(report->sender->ntp, NowMs());
        }
    }
}

void MediaSession::SendRtcpReport() {
    RtcpReport r;
    r.ssrc = send_.ssrc();
    SenderInfo s;
    s.ntp = NtpNow();
    s.rtpTimestamp = send_.nextTimestamp();
    s.packets = send_.packetsSent();
    s.octets = send_.octetsSent();
    r.sender = s;
    if (receive_.stats().any()) {
        r.block = receive_.stats().MakeBlock(NowMs());
    }
    char cname[32];
    std::snprintf(cname, sizeof cname, "voice-%08x", r.ssrc);
    r.cname = cname;
    std::vector<uint8_t> packet;
    BuildRtcp(r, packet);
    Send(rtcp_, config_.remoteRtcp, TS_HOOK_RTCP, packet);
}

void MediaSession::Run() {
    try {
        Loop();
    } catch (const std::exception& e) {
        // The channel goes quiet; the call itself is the phone engine's.
        Log(LogLevel::Error, "channel %d stopped: %s", config_.channelId, e.what());
    }
}

int64_t MediaSession::FramesPerPacket() const {
    return std::max<int64_t>(1, config_.packetTime8k / (8 * kTickMs));
}

// One wake-up per packet: the thread sleeps until the frame that completes
// the next outgoing packet is due, then reads what arrived (without
// blocking), moves every due 20 ms frame each way and sends RTCP when its
// time has come. Received packets wait in the socket for at most one
// packet time, and the speaker gets a packet's frames at once.
void MediaSession::Loop() {
    const int64_t rtcpIntervalMs = int64_t{config_.rtcpIntervalSeconds} * 1000;
    int64_t start = NowMs(); // frame i is due at start + i * kTickMs
    int64_t frames = 0;
    nextRtcpMs_ = start + rtcpIntervalMs;
    while (!stop_.load()) {
        const int64_t perPacket = FramesPerPacket();
        const int64_t packetEnd = (frames / perPacket + 1) * perPacket - 1;
        const int64_t wait = std::max<int64_t>(0, start + packetEnd * kTickMs - NowMs());
        pollfd wake = {wakeFd_, POLLIN, 0};
        if (poll(&wake, 1, static_cast<int>(wait)) < 0 && errno != EINTR) {
            Log(LogLevel::Error, "channel %d: poll failed", config_.channelId);
            return;
        }
        if (stop_.load()) {
            return;
        }
        DrainRtp();
        DrainRtcp();
        const int64_t now = NowMs();
        if (now - (start + frames * kTickMs) > kMaxCatchUpTicks * kTickMs) {
            start = now - frames * kTickMs; // far behind (the machine stalled): do not burst
        }
        while (start + frames * kTickMs <= now) {
            Tick();
            ++frames;
        }
        if (config_.sendRtcp && now >= nextRtcpMs_) {
            SendRtcpReport();
            nextRtcpMs_ = now + rtcpIntervalMs;
        }
    }
}

} // namespace mediaengine
