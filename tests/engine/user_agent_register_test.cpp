#include "UserAgentFixture.h"

#include "engine/sip/SipDigest.h"

#include <osipparser2/osip_parser.h>

namespace ua_test {
namespace {

constexpr const char* kCallId1000 = "a9b7ba70783b617e9998dc4dd82eb3c5";  // MD5 "1000"
constexpr const char* kCallId1001 = "b8c37e33defde51cf91e1e03e51657da";  // MD5 "1001"
const std::string kChallenge = "WWW-Authenticate: Digest realm=\"example.net\", nonce=\"4f3c2a\"\r\n";

class RegistrationTest : public UserAgentTest {
protected:
    void Register(const char* accounts) {
        Command(std::make_unique<SipQueueItem>(ENGINE_CMD_REGISTER, accounts, "alice", "secret"));
    }
    std::vector<Sent> Registers() const { return SentStarting("REGISTER "); }
};

TEST_F(RegistrationTest, RegistersEachAccountFromTheTemplate) {
    Register("1001,1002");
    const auto sent = SentMessages();
    ASSERT_EQ(sent.size(), 2u);
    const char* expectedCallIds[] = {kCallId1000, kCallId1001};
    const char* accounts[] = {"1001", "1002"};
    for (int i = 0; i < 2; ++i) {
        const osip_message_t& m = *sent[i];
        EXPECT_STREQ(m.sip_method, "REGISTER");
        EXPECT_EQ(m.req_uri->username, nullptr);
        EXPECT_STREQ(m.req_uri->host, kProxy);
        EXPECT_EQ(m.req_uri->port, nullptr);
        EXPECT_EQ(Header(m, "call-id"), std::string(expectedCallIds[i]) + "@" + kLocal);
        EXPECT_EQ(Header(m, "cseq"), "1 REGISTER");
        EXPECT_EQ(Header(m, "from"), std::string("<sip:") + accounts[i] + "@" + kProxy + ":5070>");
        EXPECT_EQ(Header(m, "to"), std::string("<sip:") + accounts[i] + "@" + kProxy + ":5060>");
        EXPECT_EQ(Header(m, "via"), std::string("SIP/2.0/UDP ") + kLocal + ":5070");
        EXPECT_EQ(Header(m, "contact"), std::string("<sip:") + accounts[i] + "@" + kLocal +
                                            ":5060;user=phone;transport=udp>;action=proxy;expires=300;nat=5;"
                                            "deviceid=1");
        EXPECT_EQ(Header(m, "user-agent"), "Q4-Vespro-v7.5");
    }
}

TEST_F(RegistrationTest, AnswersAChallengeOnceAndReportsASecondRefusalOnce) {
    Register("1001");
    const std::string first = sent_.back().text;
    Deliver(Response(first, "SIP/2.0 401 Unauthorized", kChallenge));
    auto messages = SentMessages();
    ASSERT_EQ(messages.size(), 3u);  // REGISTER, ACK of the 401, REGISTER with credentials
    EXPECT_STREQ(messages[1]->sip_method, "ACK");
    const osip_message_t& answer = *messages[2];
    EXPECT_EQ(Header(answer, "cseq"), "2 REGISTER");
    osip_authorization_t* auth = nullptr;
    ASSERT_GE(osip_message_get_authorization(&answer, 0, &auth), 0);
    EXPECT_STREQ(auth->username, "\"alice\"");
    EXPECT_STREQ(auth->realm, "\"example.net\"");
    EXPECT_STREQ(auth->nonce, "\"4f3c2a\"");
    EXPECT_STREQ(auth->uri, (std::string("\"sip:") + kProxy + "\"").c_str());
    EXPECT_EQ(std::string(auth->response),
              "\"" + ComputeDigestResponse("alice", "secret", "example.net", "4f3c2a", "REGISTER",
                                           std::string("sip:") + kProxy) +
                  "\"");
    EXPECT_EQ(auth->message_qop, nullptr);

    // The registrar refuses the credentials: no new REGISTER, one report.
    Deliver(Response(sent_.back().text, "SIP/2.0 401 Unauthorized", kChallenge));
    EXPECT_EQ(Registers().size(), 2u);
    EXPECT_EQ(window_.Events(), std::vector<int>{401});
    // The retry 10 s later is challenged and refused again: not reported again.
    Advance(10.5);
    ASSERT_EQ(Registers().size(), 3u);
    Deliver(Response(Registers().back().text, "SIP/2.0 401 Unauthorized", kChallenge));
    Deliver(Response(sent_.back().text, "SIP/2.0 401 Unauthorized", kChallenge));
    EXPECT_EQ(window_.Events(), std::vector<int>{401});
}

TEST_F(RegistrationTest, ChallengeWithoutNonceIsNotAnswered) {
    Register("1001");
    Deliver(Response(sent_.back().text, "SIP/2.0 401 Unauthorized",
                     "WWW-Authenticate: Digest realm=\"example.net\"\r\n"));
    EXPECT_EQ(Registers().size(), 1u);
}

TEST_F(RegistrationTest, RefreshesAtNineTenthsOfTheGrantedExpiry) {
    struct Case {
        const char* headers;
        int refreshAfter;
    };
    const Case cases[] = {
        {"Expires: 3600\r\n", 3240},
        {"Contact: <sip:1001@192.0.2.10>;expires=300\r\nContact: <sip:1001@192.0.2.10>;expires=120\r\n", 108},
        {"Expires: 60\r\nContact: <sip:1001@192.0.2.10>;expires=10\r\n", 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        sent_.clear();
        MakeAgent();
        Register("1001");
        Deliver(Response(sent_.back().text, "SIP/2.0 200 OK", c.headers));
        const platform::Millis granted = clock_.now;
        Advance(c.refreshAfter - 1.2);
        EXPECT_EQ(Registers().size(), 1u);
        Advance(1.5);
        ASSERT_EQ(Registers().size(), 2u);
        const double after = (Registers().back().at - granted) / 1000.0;
        EXPECT_GT(after, c.refreshAfter - 1.0);
        EXPECT_LE(after, c.refreshAfter + 0.4);
        // A refresh is a new REGISTER with CSeq 1 and the same Call-ID.
        auto refresh = CSipStack::ParseMessage(Registers().back().text);
        EXPECT_EQ(Header(*refresh, "cseq"), "1 REGISTER");
        EXPECT_EQ(Header(*refresh, "call-id"), std::string(kCallId1000) + "@" + kLocal);
    }
}

TEST_F(RegistrationTest, SecondRegisterUnregistersTheOldRecordsAndDeletesExactlyThem) {
    Register("1001,1002");
    Deliver(Response(sent_[0].text, "SIP/2.0 200 OK", "Expires: 300\r\n"));
    Deliver(Response(sent_[1].text, "SIP/2.0 200 OK", "Expires: 300\r\n"));
    sent_.clear();
    Register("1001,1002");
    const auto messages = SentMessages();
    ASSERT_EQ(messages.size(), 4u);
    // From the last to the first in map order, "Contact: *", then the new list.
    EXPECT_EQ(Header(*messages[0], "call-id"), std::string(kCallId1001) + "@" + kLocal);
    EXPECT_EQ(Header(*messages[0], "contact"), "*");
    EXPECT_EQ(Header(*messages[1], "call-id"), std::string(kCallId1000) + "@" + kLocal);
    EXPECT_EQ(Header(*messages[1], "contact"), "*");
    EXPECT_NE(Header(*messages[2], "contact"), "*");
    const std::string newId = Header(*messages[2], "call-id").substr(0, 32);
    Advance(15.5);
    EXPECT_EQ(agent_->FindRegistration(kCallId1000), nullptr);
    EXPECT_EQ(agent_->FindRegistration(kCallId1001), nullptr);
    EXPECT_NE(agent_->FindRegistration(newId), nullptr);
}

TEST_F(RegistrationTest, RefusedRefreshDoesNotEndTheCall) {
    Register("1001");
    Deliver(Response(sent_.back().text, "SIP/2.0 200 OK", "Expires: 300\r\n"));
    PlaceCall("5551234");
    const std::string invite = SentStarting("INVITE ").back().text;
    Deliver(Response(invite, "SIP/2.0 100 Trying", "", "", ""));
    Deliver(Response(invite, "SIP/2.0 200 OK", "Contact: <sip:peer@10.1.2.3>\r\n", Sdp("10.0.0.9", 4000, "0 101")));
    ASSERT_EQ(agent_->FindCall(agent_->CurrentCallId())->state, CALL_STATE_CONNECTED);
    Advance(270.5);
    Deliver(Response(Registers().back().text, "SIP/2.0 503 Service Unavailable"));
    ASSERT_NE(agent_->FindCall(agent_->CurrentCallId()), nullptr);
    EXPECT_EQ(agent_->FindCall(agent_->CurrentCallId())->state, CALL_STATE_CONNECTED);
    EXPECT_EQ(window_.Count(WM_ENGINE_EVENT), 3);  // dialing twice, connected; no 503
}

}  // namespace
}  // namespace ua_test
