#include "UserAgentFixture.h"

#include <osipparser2/osip_parser.h>

namespace ua_test {
namespace {

std::string Invite(const std::string& callId, const std::string& payloads, const std::string& from,
                   const std::string& address = "10.0.0.7") {
    const std::string sdp = UserAgentTest::Sdp(address, 30000, payloads);
    return "INVITE sip:1001@192.0.2.10:5070 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 10.1.2.3:5060;branch=z9hG4bK" + callId + "\r\n"
           "From: " + from + ";tag=caller\r\n"
           "To: <sip:1001@10.1.2.3>\r\n"
           "Call-ID: " + callId + "@10.1.2.3\r\n"
           "CSeq: 7 INVITE\r\n"
           "Contact: <sip:5551000@10.1.2.3:5060>\r\n"
           "Content-Type: application/sdp\r\n"
           "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

std::string Request(const std::string& method, const std::string& callId, const std::string& user = "1001",
                    const std::string& extra = "", const std::string& body = "") {
    return method + " sip:" + user + "@192.0.2.10:5070 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 10.1.2.3:5060;branch=z9hG4bKr" + callId + "\r\n"
           "From: <sip:5551000@10.1.2.3>;tag=caller\r\n"
           "To: <sip:" + user + "@10.1.2.3>\r\n"
           "Call-ID: " + callId + "@10.1.2.3\r\n"
           "CSeq: 8 " + method + "\r\n" + extra + (body.empty() ? "" : "Content-Type: text/plain\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class IncomingTest : public UserAgentTest {
protected:
    std::vector<std::string> StatusLines(std::size_t from = 0) const {
        std::vector<std::string> out;
        for (std::size_t i = from; i < sent_.size(); ++i)
            out.push_back(sent_[i].text.substr(0, sent_[i].text.find("\r\n")));
        return out;
    }
};

TEST_F(IncomingTest, RingingCallIsAnsweredWithTheChosenCodec) {
    Deliver(Invite("in1", "8 0 101", "\"Alice Caller\" <sip:5551000@10.1.2.3>"));
    EXPECT_EQ(StatusLines(), (std::vector<std::string>{"SIP/2.0 100 Trying", "SIP/2.0 180 Ringing"}));
    EXPECT_EQ(window_.Events(), std::vector<int>{ENGINE_EVT_INCOMING_CALL});
    const CallerInfo info = agent_->GetCallerInfo();
    EXPECT_EQ(info.callerNumber.value_or(""), "5551000");
    EXPECT_EQ(info.callerName.value_or(""), "\"Alice Caller\"");
    EXPECT_EQ(info.callId.value_or(""), "in1");
    EXPECT_EQ(info.calledNumber.value_or(""), "1001");

    Command(std::make_unique<SipQueueItem>(ENGINE_CMD_ANSWER, "", 0, "", "", "", 0));
    ASSERT_EQ(sent_.size(), 3u);
    auto ok = CSipStack::ParseMessage(sent_[2].text);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status_code, 200);
    EXPECT_EQ(Header(*ok, "cseq"), "7 INVITE");
    EXPECT_EQ(Header(*ok, "contact"), std::string("<sip:5551000@") + kLocal + ":5070>");
    osip_body_t* body = nullptr;
    ASSERT_GE(osip_message_get_body(ok.get(), 0, &body), 0);
    EXPECT_NE(std::string(body->body).find("m=audio 20002 RTP/AVP 0 18 4 8 101"), std::string::npos);
    EXPECT_EQ(window_.Events().back(), ENGINE_EVT_CONNECTED);
    EXPECT_EQ(voiceLog_.back(), "StartVoice 10.0.0.7 30000 G.711 uLaw");

    // The caller hangs up.
    Deliver(Request("BYE", "in1"));
    EXPECT_EQ(StatusLines().back(), "SIP/2.0 200 OK");
    EXPECT_EQ(sent_.back().text.find("Contact:"), std::string::npos);
    EXPECT_EQ(window_.Events(), (std::vector<int>{ENGINE_EVT_INCOMING_CALL, ENGINE_EVT_CONNECTED,
                                                  ENGINE_EVT_CALL_ENDED, ENGINE_EVT_CALL_CLOSED}));
}

TEST_F(IncomingTest, CodecChoiceFollowsTheSettingOrTheLastSupportedOffer) {
    struct Case {
        int setting;
        const char* payloads;
        const char* codec;  // "" = 488
    };
    const Case cases[] = {
        {0, "18 4", "G.723"}, {2, "18 4", "G.723"}, {1, "18 4", "G.729"}, {0, "8 0", "G.711 uLaw"},
        {2, "8", ""},         {2, "101", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.payloads) + " setting " + std::to_string(c.setting));
        sent_.clear();
        voiceLog_.clear();
        window_.posted.clear();
        MakeAgent();
        UserAgentSettings s = Settings();
        s.codec = c.setting;
        agent_->Configure(s);
        Deliver(Invite("codec", c.payloads, "<sip:5551000@10.1.2.3>"));
        if (!*c.codec) {
            EXPECT_EQ(StatusLines(), (std::vector<std::string>{"SIP/2.0 100 Trying", "SIP/2.0 180 Ringing",
                                                               "SIP/2.0 488 Not Acceptable Here"}));
            EXPECT_TRUE(window_.Events().empty());
            continue;
        }
        Command(std::make_unique<SipQueueItem>(ENGINE_CMD_ANSWER, "", 0, "", "", "", 0));
        EXPECT_EQ(voiceLog_.back(), std::string("StartVoice 10.0.0.7 30000 ") + c.codec);
    }
}

TEST_F(IncomingTest, SecondCallIsBusyAndRejectSendsBusy) {
    Deliver(Invite("in1", "0", "<sip:5551000@10.1.2.3>"));
    Deliver(Invite("in2", "0", "<sip:5552000@10.1.2.3>"));
    EXPECT_EQ(StatusLines(2), (std::vector<std::string>{"SIP/2.0 100 Trying", "SIP/2.0 486 Busy Here"}));
    Command(std::make_unique<SipQueueItem>(ENGINE_CMD_REJECT, "", 0, "", "", "", 0));
    EXPECT_EQ(StatusLines().back(), "SIP/2.0 486 Busy Here");
    EXPECT_NE(sent_.back().text.find("Call-ID: in1@10.1.2.3"), std::string::npos);
    EXPECT_EQ(window_.Events(), (std::vector<int>{ENGINE_EVT_INCOMING_CALL, ENGINE_EVT_IDLE}));
    EXPECT_FALSE(agent_->GetCallerInfo().callId);
    // Unknown name and number default when the From says nothing.
    Deliver(Invite("in3", "0", "<sip:10.1.2.3>"));
    const CallerInfo info = agent_->GetCallerInfo();
    EXPECT_EQ(info.callerName.value_or(""), "Unknown Name");
    EXPECT_EQ(info.callerNumber.value_or(""), "Unknown Number");
}

TEST_F(IncomingTest, CancelWhileRingingAnswers487Then200) {
    Deliver(Invite("in1", "0", "<sip:5551000@10.1.2.3>"));
    Deliver(Request("CANCEL", "in1"));
    EXPECT_EQ(StatusLines(2), (std::vector<std::string>{"SIP/2.0 487 Request Terminated", "SIP/2.0 200 OK"}));
    EXPECT_EQ(window_.Events(), (std::vector<int>{ENGINE_EVT_INCOMING_CALL, ENGINE_EVT_REMOTE_CANCEL,
                                                  ENGINE_EVT_CALL_CLOSED}));
    EXPECT_EQ(agent_->FindCall("in1"), nullptr);
    // A BYE for a call we do not have is answered and otherwise ignored.
    Deliver(Request("BYE", "other"));
    EXPECT_EQ(StatusLines().back(), "SIP/2.0 200 OK");
    EXPECT_EQ(window_.Events().size(), 3u);
}

TEST_F(IncomingTest, ReInviteGetsOurSdpAndMovesOrStopsTheVoice) {
    Deliver(Invite("in1", "0", "<sip:5551000@10.1.2.3>"));
    Command(std::make_unique<SipQueueItem>(ENGINE_CMD_ANSWER, "", 0, "", "", "", 0));
    Deliver(Invite("in1", "0", "<sip:5551000@10.1.2.3>", "10.0.0.8"));
    EXPECT_EQ(StatusLines().back(), "SIP/2.0 200 OK");
    EXPECT_EQ(voiceLog_.back(), "StartVoice 10.0.0.8 30000 G.711 uLaw");
    Deliver(Invite("in1", "0", "<sip:5551000@10.1.2.3>", "0.0.0.0"));
    EXPECT_EQ(voiceLog_.back(), "StopVoice");
}

TEST_F(IncomingTest, NotifyForARegisteredAccountSignalsVoiceMailAndContent) {
    Command(std::make_unique<SipQueueItem>(ENGINE_CMD_REGISTER, "1001", "alice", "secret"));
    const std::string summary = "Event: message-summary\r\n";
    Deliver(Request("NOTIFY", "n1", "1001", summary, "Messages-Waiting: Yes\r\n"));
    Deliver(Request("NOTIFY", "n2", "1001", summary, "Messages-Waiting: no\r\n"));
    Deliver(Request("NOTIFY", "n3", "9999", summary, "Messages-Waiting: yes\r\n"));
    Deliver(Request("NOTIFY", "n4", "1001", "Event: content-download\r\n", "TXN-4711"));
    EXPECT_EQ(window_.Events(), (std::vector<int>{ENGINE_EVT_VOICEMAIL_ON, ENGINE_EVT_VOICEMAIL_OFF}));
    EXPECT_EQ(window_.Count(WM_ENGINE_CONTENT_NOTIFY), 1);
    EXPECT_EQ(SentStarting("SIP/2.0 200 OK").size(), 4u);
    EXPECT_EQ(agent_->GetContentDownloadText(), "TXN-4711");
    EXPECT_EQ(agent_->GetContentDownloadText(), "");
}

TEST_F(IncomingTest, LocalDatagramThatIsNotSipIsADialRequest) {
    Deliver("5551234", "127.0.0.1", 65001, ENGINE_DGRAM_LOCAL);
    Deliver("5559999", "10.9.9.9", 5060, ENGINE_DGRAM_SIP);
    EXPECT_EQ(window_.Count(WM_ENGINE_DIAL_REQUEST), 1);
    EXPECT_EQ(agent_->GetDialRequestText(), "5551234");
    EXPECT_EQ(agent_->GetDialRequestText(), "");
}

}  // namespace
}  // namespace ua_test
