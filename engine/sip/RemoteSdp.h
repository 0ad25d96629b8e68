// The peer's session description as the agent reads it (from an INVITE, a
// response or an ACK), and our description shaped as the answer to it.
//
// Pure functions over a parsed message; any thread may call them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <osipparser2/osip_message.h>

enum class SdpDirection { SendRecv, SendOnly, RecvOnly, Inactive };

struct RemoteSdp {
    struct MediaLine {
        std::string media; // "audio", "video", ...
        std::string proto;
        std::vector<std::string> formats;
    };
    std::vector<MediaLine> lines; // every m= line, in order
    // The first audio line with a port and payload types; -1 without one.
    int audioLine = -1;
    // Of that line: its connection address (its own c=, else the session's,
    // else the origin's), whether that address is IPv6, its port, payload
    // types in order, the payload type it maps to telephone-event (-1 when
    // none) and its direction (its own attribute, else the session's).
    std::string address;
    bool ipv6 = false;
    int port = 0;
    std::vector<int> payloads;
    int telephoneEvent = -1;
    SdpDirection direction = SdpDirection::SendRecv;

    bool HasAudio() const { return audioLine >= 0; }
    // An audio line the agent can use: it has one, on an IPv4 address.
    bool IsUsable() const { return HasAudio() && !ipv6; }
    // Whether the peer wants no media from us: it only sends (sendonly),
    // takes part in none (inactive) or names no address (0.0.0.0).
    bool StopsOurSending() const;
};

// The session description the message carries: its body when the body is
// SDP (or untyped), else the application/sdp part of a multipart body.
// None without one, or when it does not parse.
std::optional<RemoteSdp> ReadRemoteSdp(const osip_message_t& message);

// Our description `ours` (one audio line, as the template makes it)
// answering the offer: one m= line for each of the offer's, our audio at the
// offer's audio line and every other line refused with port 0, and a
// direction that mirrors a sendonly, recvonly or inactive offer. (`ours`
// names the offer's telephone-event payload type already: OurSdp.)
std::string AnswerSdp(const std::string& ours, const RemoteSdp& offer);
