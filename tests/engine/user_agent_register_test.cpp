#include "UserAgentFixture.h"

#include "engine/sip/SipDigest.h"

#include <osipparser2/osip_parser.h>

#include <cstring>

namespace ua_test {
namespace {

const std::string kChallenge =
    "WWW-Authenticate: Digest realm=\"example.net\", nonce=\"4f3c2a\"\r\n";
const std::string kOwnContact =
    std::string("<sip:1001@") + kLocal + ":5070;user=phone;transport=udp>";

// The Call-ID of a message without its host.
std::string CallIdOf(const osip_message_t& m) {
    return m.call_id && m.call_id->number ? m.call_id->number : "";
}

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
    const char* accounts[] = {"1001", "1002"};
    std::vector<std::string> callIds;
    for (int i = 0; i < 2; ++i) {
        const osip_message_t& m = *sent[i];
        EXPECT_STREQ(m.sip_method, "REGISTER");
        EXPECT_EQ(m.req_uri->username, nullptr);
        EXPECT_STREQ(m.req_uri->host, kProxy);
        EXPECT_EQ(m.req_uri->port, nullptr);
        // A random Call-ID of 32 hex digits at our address.
        callIds.push_back(CallIdOf(m));
        EXPECT_EQ(callIds.back().size(), 32u);
        EXPECT_EQ(callIds.back().find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_STREQ(m.call_id->host, kLocal);
        EXPECT_EQ(Header(m, "cseq"), "1 REGISTER");
        EXPECT_EQ(Header(m, "from"), std::string("<sip:") + accounts[i] + "@" + kProxy + ":5070>");
        EXPECT_EQ(Header(m, "to"), std::string("<sip:") + accounts[i] + "@" + kProxy + ":5060>");
        EXPECT_EQ(Header(m, "via").rfind(
                      std::string("SIP/2.0/UDP ") + kLocal + ":5070;branch=z9hG4bK", 0),
                  0u);
        EXPECT_EQ(Header(m, "max-forwards"), "70");
        // The Contact names our SIP port, where calls must reach us.
        EXPECT_EQ(Header(m, "contact"),
                  std::string("<sip:") + accounts[i] + "@" + kLocal +
                      ":5070;user=phone;transport=udp>;action=proxy;expires=300;nat=5;"
                      "deviceid=1");
        EXPECT_EQ(Header(m, "user-agent"), "Q4-Vespro-v7.5");
    }
    EXPECT_NE(callIds[0], callIds[1]);
    EXPECT_NE(Header(*sent[0], "via"), Header(*sent[1], "via"));
    // Another run of the program does not repeat them.
    sent_.clear();
    MakeAgent();
    Register("1001");
    EXPECT_NE(CallIdOf(*SentMessages()[0]), callIds[0]);
}

TEST_F(RegistrationTest, AnswersAChallengeOnceAndReportsASecondRefusalOnce) {
    Register("1001");
    const std::string first = sent_.back().text;
    Deliver(Response(first, "SIP/2.0 401 Unauthorized", kChallenge));
    auto messages = SentMessages();
    ASSERT_EQ(messages.size(), 2u); // REGISTER, REGISTER with credentials (no ACK: not an INVITE)
    const osip_message_t& answer = *messages[1];
    EXPECT_EQ(Header(answer, "cseq"), "2 REGISTER");
    osip_authorization_t* auth = nullptr;
    ASSERT_GE(osip_message_get_authorization(&answer, 0, &auth), 0);
    EXPECT_STREQ(auth->username, "\"alice\"");
    EXPECT_STREQ(auth->realm, "\"example.net\"");
    EXPECT_STREQ(auth->nonce, "\"4f3c2a\"");
    EXPECT_STREQ(auth->uri, (std::string("\"sip:") + kProxy + "\"").c_str());
    EXPECT_EQ(std::string(auth->response),
              "\"" +
                  ComputeDigestResponse("alice", "secret", "example.net", "4f3c2a", "REGISTER",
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
        std::string headers;
        int refreshAfter;
    };
    // Our own binding's expires wins over the Expires header; other
    // devices' bindings are not ours; without either, what we asked.
    const std::string own = "Contact: " + kOwnContact;
    const std::string other = "Contact: <sip:1001@192.0.2.77:5060>;expires=10\r\n";
    const std::string ownOtherPort = "Contact: <sip:1001@192.0.2.10:5060>;expires=12\r\n";
    const std::string h3600 = "Expires: 3600\r\n";
    const std::string h60 = "Expires: 60\r\n";
    const std::string ownExpires = own + ";expires=120\r\n";
    const std::string ownAndOther = other + own + ";expires=200\r\n" + h60;
    const std::string otherAndHeader = h60 + other + ownOtherPort;
    const Case cases[] = {
        {h3600, 3240},      {h3600 + ownExpires, 108},
        {ownAndOther, 180}, {otherAndHeader, 54},
        {other, 270},       {"", 270},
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
        // A refresh is the next REGISTER of the same Call-ID, one CSeq up.
        auto first = CSipStack::ParseMessage(Registers().front().text);
        auto refresh = CSipStack::ParseMessage(Registers().back().text);
        EXPECT_EQ(Header(*refresh, "cseq"), "2 REGISTER");
        EXPECT_EQ(Header(*refresh, "call-id"), Header(*first, "call-id"));
    }
}

TEST_F(RegistrationTest, TheSupportLogTellsEachChangeOfStateOnce) {
    testing::internal::CaptureStderr();
    Register("1001");
    Deliver(Response(sent_.back().text, "SIP/2.0 200 OK", "Expires: 100\r\n"));
    // A refresh that is answered changes nothing.
    Advance(91);
    ASSERT_EQ(Registers().size(), 2u);
    Deliver(Response(Registers().back().text, "SIP/2.0 200 OK", "Expires: 100\r\n"));
    // The next refresh goes unanswered; its retry is refused.
    Advance(91);
    Advance(10.5);
    ASSERT_EQ(Registers().size(), 4u);
    Deliver(Response(Registers().back().text, "SIP/2.0 403 Forbidden", ""));
    const std::string log = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(log.substr(log.find(": ", at) + 2, end - log.find(": ", at) - 2));
    EXPECT_EQ(lines, (std::vector<std::string>{"registered: SIP status 200, for 100 s",
                                               "registration lapsed: no answer to its refresh; "
                                               "retrying",
                                               "registration refused: SIP status 403"}));
    for (const char* secret : {"secret", "alice", "1001", kProxy})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(RegistrationTest, SecondRegisterUnregistersTheOldRecordsAndDeletesExactlyThem) {
    Register("1001,1002");
    const std::string id1001 = CallIdOf(*SentMessages()[0]);
    const std::string id1002 = CallIdOf(*SentMessages()[1]);
    Deliver(Response(sent_[0].text, "SIP/2.0 200 OK", "Expires: 300\r\n"));
    Deliver(Response(sent_[1].text, "SIP/2.0 200 OK", "Expires: 300\r\n"));
    sent_.clear();
    Register("1001,1002");
    const auto messages = SentMessages();
    ASSERT_EQ(messages.size(), 4u);
    // From the last to the first in map order, "Contact: *" one CSeq up,
    // then the new list.
    EXPECT_EQ(CallIdOf(*messages[0]), id1002);
    EXPECT_EQ(Header(*messages[0], "contact"), "*");
    EXPECT_EQ(Header(*messages[0], "expires"), "0");
    EXPECT_EQ(Header(*messages[0], "cseq"), "2 REGISTER");
    EXPECT_EQ(CallIdOf(*messages[1]), id1001);
    EXPECT_EQ(Header(*messages[1], "contact"), "*");
    EXPECT_NE(Header(*messages[2], "contact"), "*");
    const std::string newId = CallIdOf(*messages[2]);
    Advance(15.5);
    EXPECT_EQ(agent_->FindRegistration(id1001), nullptr);
    EXPECT_EQ(agent_->FindRegistration(id1002), nullptr);
    EXPECT_NE(agent_->FindRegistration(newId), nullptr);
}

TEST_F(RegistrationTest, DigestVariantsOfStandardRegistrars) {
    struct Case {
        const char* name;
        std::string challenge;
        bool qop;
        const char* opaque; // echoed as kept, "" for none
        const char* realm;
    };
    const Case cases[] = {
        {"qop",
         "WWW-Authenticate: Digest realm=\"example.net\", nonce=\"4f3c2a\", "
         "qop=\"auth,auth-int\"\r\n",
         true, "", "example.net"},
        {"opaque",
         "WWW-Authenticate: Digest realm=\"example.net\", nonce=\"4f3c2a\", opaque=\"0p4\"\r\n",
         false, "\"0p4\"", "example.net"},
        {"md5 picked",
         "WWW-Authenticate: Digest realm=\"sha\", nonce=\"1\", algorithm=SHA-256\r\n"
         "WWW-Authenticate: Digest realm=\"example.net\", nonce=\"4f3c2a\", algorithm=MD5\r\n",
         false, "", "example.net"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent_.clear();
        MakeAgent();
        Register("1001");
        Deliver(Response(sent_.back().text, "SIP/2.0 401 Unauthorized", c.challenge));
        ASSERT_EQ(Registers().size(), 2u);
        auto answer = CSipStack::ParseMessage(Registers().back().text);
        osip_authorization_t* auth = nullptr;
        ASSERT_GE(osip_message_get_authorization(answer.get(), 0, &auth), 0);
        EXPECT_EQ(std::string(auth->realm), std::string("\"") + c.realm + "\"");
        EXPECT_EQ(std::string(auth->opaque ? auth->opaque : ""), c.opaque);
        const std::string uri = std::string("sip:") + kProxy;
        std::string expected;
        if (c.qop) {
            ASSERT_NE(auth->cnonce, nullptr);
            EXPECT_STREQ(auth->message_qop, "auth");
            EXPECT_STREQ(auth->nonce_count, "00000001");
            const std::string cnonce =
                std::string(auth->cnonce).substr(1, std::strlen(auth->cnonce) - 2);
            expected = ComputeDigestResponse("alice", "secret", "example.net", "4f3c2a", "REGISTER",
                                             uri, "00000001", cnonce, "auth");
        } else {
            EXPECT_EQ(auth->message_qop, nullptr);
            EXPECT_EQ(auth->cnonce, nullptr);
            expected =
                ComputeDigestResponse("alice", "secret", "example.net", "4f3c2a", "REGISTER", uri);
        }
        EXPECT_EQ(std::string(auth->response), "\"" + expected + "\"");
    }
}

TEST_F(RegistrationTest, StaleNonceIsAnsweredOnceMoreNotReported) {
    Register("1001");
    Deliver(Response(sent_.back().text, "SIP/2.0 401 Unauthorized", kChallenge));
    const std::string stale =
        "WWW-Authenticate: Digest realm=\"example.net\", nonce=\"n2\", stale=true\r\n";
    Deliver(Response(sent_.back().text, "SIP/2.0 401 Unauthorized", stale));
    ASSERT_EQ(Registers().size(), 3u);
    auto answer = CSipStack::ParseMessage(Registers().back().text);
    EXPECT_EQ(Header(*answer, "cseq"), "3 REGISTER");
    osip_authorization_t* auth = nullptr;
    ASSERT_GE(osip_message_get_authorization(answer.get(), 0, &auth), 0);
    EXPECT_STREQ(auth->nonce, "\"n2\"");
    EXPECT_TRUE(window_.Events().empty());
    // Stale again at once: the credentials are refused, reported once.
    Deliver(Response(sent_.back().text, "SIP/2.0 401 Unauthorized", stale));
    EXPECT_EQ(Registers().size(), 3u);
    EXPECT_EQ(window_.Events(), std::vector<int>{401});
}

TEST_F(RegistrationTest, RefusedRefreshDoesNotEndTheCall) {
    Register("1001");
    Deliver(Response(sent_.back().text, "SIP/2.0 200 OK", "Expires: 300\r\n"));
    PlaceCall("5551234");
    const std::string invite = SentStarting("INVITE ").back().text;
    Deliver(Response(invite, "SIP/2.0 100 Trying", "", "", ""));
    Deliver(Response(invite, "SIP/2.0 200 OK", "Contact: <sip:peer@10.1.2.3>\r\n",
                     Sdp("10.0.0.9", 4000, "0 101")));
    ASSERT_EQ(agent_->FindCall(agent_->CurrentCallId())->state, SipCallState::Connected);
    Advance(270.5);
    Deliver(Response(Registers().back().text, "SIP/2.0 503 Service Unavailable"));
    ASSERT_NE(agent_->FindCall(agent_->CurrentCallId()), nullptr);
    EXPECT_EQ(agent_->FindCall(agent_->CurrentCallId())->state, SipCallState::Connected);
    EXPECT_EQ(window_.Count(WM_ENGINE_EVENT), 3); // dialing twice, connected; no 503
}

} // namespace
} // namespace ua_test
