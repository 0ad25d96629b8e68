// Reading the peer's session description: which line is the audio, where
// its media goes, its telephone-event type and direction.
#include "engine/sip/RemoteSdp.h"
#include "engine/sip/SipStack.h"

#include <gtest/gtest.h>

namespace {

OsipMessagePtr WithBody(const std::string& sdp) {
    return CSipStack::ParseMessage(
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 192.0.2.10;branch=z9hG4bK1\r\nFrom: <sip:a@x>;tag=1\r\n"
        "To: <sip:b@x>;tag=t0\r\nCall-ID: sdp@x\r\nCSeq: 1 INVITE\r\nContent-Type: application/sdp\r\n"
        "Content-Length: " +
        std::to_string(sdp.size()) + "\r\n\r\n" + sdp);
}

TEST(RemoteSdp, AudioLineAddressTypeAndDirection) {
    const std::string head = "v=0\r\no=- 1 1 IN IP4 198.51.100.1\r\ns=-\r\n";
    struct Case {
        const char* what;
        std::string sdp;
        int audioLine;
        const char* address;
        int port;
        int telephoneEvent;
        SdpDirection direction;
        bool ipv6;
    };
    const Case cases[] = {
        {"session connection", head + "c=IN IP4 192.0.2.5\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n", 0,
         "192.0.2.5", 4000, -1, SdpDirection::SendRecv, false},
        {"the line's own connection, no session one",
         head + "t=0 0\r\nm=audio 4000 RTP/AVP 0\r\nc=IN IP4 192.0.2.9\r\n", 0, "192.0.2.9", 4000,
         -1, SdpDirection::SendRecv, false},
        {"origin without any connection", head + "t=0 0\r\nm=audio 4000 RTP/AVP 0\r\n", 0,
         "198.51.100.1", 4000, -1, SdpDirection::SendRecv, false},
        {"refused audio skipped, line attribute over the session's",
         head + "c=IN IP4 192.0.2.5\r\nt=0 0\r\na=sendonly\r\nm=audio 0 RTP/AVP 0\r\n"
                "m=audio 4002 RTP/AVP 8 100\r\na=rtpmap:100 telephone-event/8000\r\na=inactive\r\n",
         1, "192.0.2.5", 4002, 100, SdpDirection::Inactive, false},
        {"session direction", head + "c=IN IP4 192.0.2.5\r\nt=0 0\r\na=sendonly\r\nm=audio 4000 RTP/AVP 0\r\n",
         0, "192.0.2.5", 4000, -1, SdpDirection::SendOnly, false},
        {"IPv6", head + "c=IN IP6 2001:db8::5\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n", 0,
         "2001:db8::5", 4000, -1, SdpDirection::SendRecv, true},
        {"no audio", head + "c=IN IP4 192.0.2.5\r\nt=0 0\r\nm=video 4000 RTP/AVP 96\r\n", -1, "", 0,
         -1, SdpDirection::SendRecv, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OsipMessagePtr m = WithBody(c.sdp);
        ASSERT_TRUE(m);
        const std::optional<RemoteSdp> sdp = ReadRemoteSdp(*m);
        ASSERT_TRUE(sdp);
        EXPECT_EQ(sdp->audioLine, c.audioLine);
        EXPECT_EQ(sdp->address, c.address);
        EXPECT_EQ(sdp->port, c.port);
        EXPECT_EQ(sdp->telephoneEvent, c.telephoneEvent);
        EXPECT_EQ(sdp->direction, c.direction);
        EXPECT_EQ(sdp->ipv6, c.ipv6);
    }
    // A body that is no SDP, and no body at all, give nothing.
    EXPECT_FALSE(ReadRemoteSdp(*WithBody("Messages-Waiting: yes\r\n")));
    EXPECT_FALSE(ReadRemoteSdp(*WithBody("")));
}

} // namespace
