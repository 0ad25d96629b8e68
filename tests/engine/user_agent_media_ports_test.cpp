// The RTP port our SDP names and the RTCP port after it are bound from the
// moment the SDP goes out until a while after the call, also while our
// voice does not run: a peer that sends early (its RTCP as it answers, its
// RTCP BYE after our BYE) finds someone there, not an ICMP port
// unreachable.
#include "UserAgentFixture.h"

#include "engine/net/UniqueFd.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <random>

namespace ua_test {
namespace {

// Whether a socket of this process or another has the UDP port on every
// local address: ours cannot bind it then.
bool Bound(int port) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0;
}

class MediaPortsTest : public UserAgentTest {
  protected:
    void SetUp() override {
        UserAgentTest::SetUp();
        // An even port whose pair nobody holds, so that what the test sees
        // bound is the agent's.
        std::mt19937 pick{std::random_device{}()};
        for (int tries = 0; tries < 100 && port_ == 0; ++tries) {
            const int candidate = 40000 + 2 * static_cast<int>(pick() % 10000);
            if (!Bound(candidate) && !Bound(candidate + 1))
                port_ = candidate;
        }
        ASSERT_NE(port_, 0);
        UserAgentSettings s = Settings();
        // A call takes the next pair above the low end.
        s.rtpPortLow = port_ - 2;
        s.rtpPortHigh = port_ + 98;
        agent_->Configure(s);
    }
    // Both ports of the call are bound (or neither is).
    void ExpectHeld(bool held) const {
        EXPECT_EQ(Bound(port_), held) << "RTP port " << port_;
        EXPECT_EQ(Bound(port_ + 1), held) << "RTCP port " << port_ + 1;
    }
    void HangUp() {
        Command(std::make_unique<SipQueueItem>(ENGINE_CMD_HANGUP, "", 0, "", "", "", 0));
    }

    int port_ = 0;
};

TEST_F(MediaPortsTest, PlacedCallHoldsItsPortsWhileTheVoiceDoesNot) {
    PlaceCall("5551234");
    const std::string invite = SentStarting("INVITE ").back().text;
    ASSERT_NE(invite.find("m=audio " + std::to_string(port_) + " "), std::string::npos);
    {
        SCOPED_TRACE("offer sent, no voice yet");
        ExpectHeld(true);
    }
    Deliver(Response(invite, "SIP/2.0 183 Session Progress", "", Sdp("10.0.0.9", 4000, "0")));
    ASSERT_EQ(voiceLog_.back(), "StartVoice 10.0.0.9 4000 G.711 uLaw");
    {
        SCOPED_TRACE("the voice has them");
        ExpectHeld(false);
    }
    Deliver(Response(invite, "SIP/2.0 200 OK", "", Sdp("10.0.0.9", 4000, "0")));
    ASSERT_EQ(window_.Events().back(), ENGINE_EVT_CONNECTED);
    HangUp();
    ASSERT_EQ(voiceLog_.back(), "StopVoice");
    {
        SCOPED_TRACE("voice stopped, BYE out");
        ExpectHeld(true);
    }
    Deliver(Response(SentStarting("BYE ").back().text, "SIP/2.0 200 OK", "", "", ""));
    ASSERT_EQ(window_.Events().back(), ENGINE_EVT_IDLE);
    {
        SCOPED_TRACE("call over, the peer's last packets may come");
        ExpectHeld(true);
    }
    Advance(40);
    {
        SCOPED_TRACE("long after the call");
        ExpectHeld(false);
    }
}

TEST_F(MediaPortsTest, RefusalAfterEarlyMediaHoldsThePortsForAWhile) {
    PlaceCall("5551234");
    const std::string invite = SentStarting("INVITE ").back().text;
    Deliver(Response(invite, "SIP/2.0 183 Session Progress", "", Sdp("10.0.0.9", 4000, "0")));
    ASSERT_EQ(voiceLog_.back(), "StartVoice 10.0.0.9 4000 G.711 uLaw");
    Deliver(Response(invite, "SIP/2.0 486 Busy Here"));
    ASSERT_EQ(voiceLog_.back(), "StopVoice");
    ExpectHeld(true);
    Advance(40);
    ExpectHeld(false);
}

TEST_F(MediaPortsTest, CallWhoseSoundDeviceWillNotOpenHoldsItsPorts) {
    soundDeviceOpens_ = false;
    PlaceCall("5551234");
    const std::string invite = SentStarting("INVITE ").back().text;
    Deliver(Response(invite, "SIP/2.0 200 OK", "", Sdp("10.0.0.9", 4000, "0")));
    ASSERT_EQ(voiceLog_.back(), "StartVoice 10.0.0.9 4000 G.711 uLaw");
    ExpectHeld(true);
}

TEST_F(MediaPortsTest, AnsweredCallHoldsItsPortsFromTheRingUntilTheVoiceAndAfter) {
    const std::string sdp = Sdp("10.0.0.7", 30000, "0");
    Deliver("INVITE sip:1001@192.0.2.10:5070 SIP/2.0\r\n"
            "Via: SIP/2.0/UDP 10.1.2.3:5060;branch=z9hG4bKports1\r\n"
            "From: <sip:5551000@10.1.2.3>;tag=caller\r\nTo: <sip:1001@10.1.2.3>\r\n"
            "Call-ID: ports1@10.1.2.3\r\nCSeq: 1 INVITE\r\n"
            "Contact: <sip:5551000@10.0.0.7:5060>\r\nContent-Type: application/sdp\r\n"
            "Content-Length: " +
            std::to_string(sdp.size()) + "\r\n\r\n" + sdp);
    ASSERT_EQ(window_.Events().back(), ENGINE_EVT_INCOMING_CALL);
    {
        SCOPED_TRACE("ringing");
        ExpectHeld(true);
    }
    // The caller may send as soon as our 200 reaches it: the voice listens
    // by then.
    bool okBeforeVoice = true;
    onStartVoice_ = [&] { okBeforeVoice = !SentStarting("SIP/2.0 200 OK").empty(); };
    Command(std::make_unique<SipQueueItem>(ENGINE_CMD_ANSWER, "", 0, "", "", "", 0));
    EXPECT_FALSE(okBeforeVoice);
    const std::string ok = SentStarting("SIP/2.0 200 OK").back().text;
    ASSERT_NE(ok.find("m=audio " + std::to_string(port_) + " "), std::string::npos);
    ASSERT_EQ(voiceLog_.back(), "StartVoice 10.0.0.7 30000 G.711 uLaw");
    {
        SCOPED_TRACE("the voice has them");
        ExpectHeld(false);
    }
    HangUp();
    ASSERT_EQ(voiceLog_.back(), "StopVoice");
    {
        SCOPED_TRACE("voice stopped, BYE out");
        ExpectHeld(true);
    }
    Deliver(Response(SentStarting("BYE ").back().text, "SIP/2.0 200 OK", "", "", ""));
    ASSERT_EQ(window_.Events().back(), ENGINE_EVT_IDLE);
    ExpectHeld(true);
    Advance(40);
    ExpectHeld(false);
}

} // namespace
} // namespace ua_test
