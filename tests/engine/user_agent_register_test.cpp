#include "UserAgentFixture.h"

#include "engine/sip/SipDigest.h"

#include <osipparser2/osip_parser.h>

#include <algorithm>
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
    // Each REGISTER at its first sending (resends of the same text left out).
    std::vector<Sent> Registers() const {
        std::vector<Sent> out;
        for (const Sent& s : SentStarting("REGISTER "))
            if (std::none_of(out.begin(), out.end(),
                             [&s](const Sent& earlier) { return earlier.text == s.text; }))
                out.push_back(s);
        return out;
    }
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
    Advance(10.3);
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

// The refresh comes at 0.9 of the grant, or a whole run of resends (32 s)
// before it runs out when that is sooner, and never before half of it has
// passed.
TEST_F(RegistrationTest, RefreshesEarlyEnoughForAWholeRunOfResends) {
    struct Case {
        std::string headers;
        int refreshAfter;
    };
    // The shortest of what we asked, the Expires header and our own
    // binding's expires; other devices' bindings are not ours. When no
    // binding is ours (a NAT-rewritten Contact), the shortest one listed.
    const std::string own = "Contact: " + kOwnContact;
    const std::string other = "Contact: <sip:1001@192.0.2.77:5060>;expires=10\r\n";
    const std::string ownOtherPort = "Contact: <sip:1001@192.0.2.10:5060>;expires=12\r\n";
    const std::string rewritten = "Contact: <sip:1001@203.0.113.9:40001>;expires=60\r\n";
    const std::string h3600 = "Expires: 3600\r\n";
    const std::string h60 = "Expires: 60\r\n";
    const std::string h120 = "Expires: 120\r\n";
    const std::string ownExpires = own + ";expires=120\r\n";
    const std::string ownAndOther = other + own + ";expires=200\r\n";
    const std::string otherAndHeader = h60 + other + ownOtherPort;
    const Case cases[] = {
        {h3600, 268},             // never longer than asked (300)
        {h3600 + ownExpires, 88}, // own binding (120)
        {ownAndOther, 168},       // another device's shorter binding is not ours (200)
        {ownAndOther + h60, 31},  // the header is shorter than our binding (60)
        {otherAndHeader, 6},      // none ours: the shortest binding (10)
        {rewritten, 31},          // none ours, the only binding (60)
        {rewritten + h120, 31},   // none ours: the binding, shorter than the header
        {h120 + "Contact: <sip:1001@203.0.113.9:40001>\r\n", 88}, // none ours, no expires
        {other, 6},
        {"", 268},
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
    Advance(68.5);
    ASSERT_EQ(Registers().size(), 2u);
    Deliver(Response(Registers().back().text, "SIP/2.0 200 OK", "Expires: 100\r\n"));
    // The next refresh goes unanswered through all its resends: that is a
    // 408, reported once; the retry's refusal changes nothing more.
    Advance(68.5 + 32);
    EXPECT_EQ(window_.Events(), std::vector<int>{408});
    Advance(10.5);
    ASSERT_EQ(Registers().size(), 4u);
    Deliver(Response(Registers().back().text, "SIP/2.0 403 Forbidden", ""));
    EXPECT_EQ(window_.Events(), std::vector<int>{408});
    const std::string log = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(log.substr(log.find(": ", at) + 2, end - log.find(": ", at) - 2));
    EXPECT_EQ(lines, (std::vector<std::string>{"registered: SIP status 200, for 100 s",
                                               "registration lapsed: no answer to its refresh; "
                                               "retrying",
                                               "registration refused: SIP status 408"}));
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

// The expiry parameter of a REGISTER's first Contact ("" when none).
std::string ContactExpires(const std::string& text) {
    auto m = CSipStack::ParseMessage(text);
    osip_contact_t* contact = nullptr;
    osip_generic_param_t* param = nullptr;
    if (!m || osip_message_get_contact(m.get(), 0, &contact) < 0 ||
        osip_contact_param_get_byname(contact, const_cast<char*>("expires"), &param) < 0 || !param)
        return "";
    return param->gvalue ? param->gvalue : "";
}

// 423 Interval Too Brief: asked again at once for the Min-Expires, once per
// 423 and only upwards; the raised expiry is what later REGISTERs ask for.
TEST_F(RegistrationTest, IntervalTooBriefIsAskedAgainWithMinExpires) {
    struct Case {
        const char* name;
        std::string minExpires; // the 423's header lines
        const char* resent;     // the expiry asked again, nullptr: not sent again
    };
    const Case cases[] = {
        {"raised", "Min-Expires: 600\r\n", "600"},
        {"not longer", "Min-Expires: 300\r\n", nullptr},
        {"missing", "", nullptr},
        {"not a number", "Min-Expires: soon\r\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent_.clear();
        window_.posted.clear();
        MakeAgent();
        Register("1001");
        Deliver(Response(sent_.back().text, "SIP/2.0 423 Interval Too Brief", c.minExpires));
        if (!c.resent) {
            EXPECT_EQ(Registers().size(), 1u);
            EXPECT_EQ(window_.Events(), std::vector<int>{423});
            continue;
        }
        ASSERT_EQ(Registers().size(), 2u);
        EXPECT_EQ(ContactExpires(Registers().back().text), c.resent);
        EXPECT_TRUE(window_.Events().empty());
        // The same 423 again: no loop, one report.
        Deliver(Response(sent_.back().text, "SIP/2.0 423 Interval Too Brief", c.minExpires));
        EXPECT_EQ(Registers().size(), 2u);
        EXPECT_EQ(window_.Events(), std::vector<int>{423});
        // The retry after that refusal keeps the raised expiry.
        Advance(10.3);
        ASSERT_EQ(Registers().size(), 3u);
        EXPECT_EQ(ContactExpires(Registers().back().text), c.resent);
        // Granted: the refresh at 0.9 of it asks for the raised expiry.
        Deliver(Response(Registers().back().text, "SIP/2.0 200 OK",
                         "Contact: " + kOwnContact + ";expires=600\r\n"));
        Advance(540.5);
        ASSERT_EQ(Registers().size(), 4u);
        EXPECT_EQ(ContactExpires(Registers().back().text), c.resent);
    }
}

// A proxy in front of the registrar challenges with 407: answered like a
// 401, in a Proxy-Authorization; its refusal of the answer is reported once.
TEST_F(RegistrationTest, ProxyChallengeIsAnsweredInProxyAuthorization) {
    Register("1001");
    Deliver(Response(sent_.back().text, "SIP/2.0 407 Proxy Authentication Required",
                     "Proxy-Authenticate: Digest realm=\"proxy.net\", nonce=\"77aa\"\r\n"));
    ASSERT_EQ(Registers().size(), 2u);
    auto answer = CSipStack::ParseMessage(Registers().back().text);
    EXPECT_EQ(osip_list_size(&answer->authorizations), 0);
    osip_authorization_t* auth = nullptr;
    ASSERT_GE(osip_message_get_proxy_authorization(answer.get(), 0, &auth), 0);
    EXPECT_STREQ(auth->realm, "\"proxy.net\"");
    EXPECT_EQ(std::string(auth->response),
              "\"" +
                  ComputeDigestResponse("alice", "secret", "proxy.net", "77aa", "REGISTER",
                                        std::string("sip:") + kProxy) +
                  "\"");
    EXPECT_TRUE(window_.Events().empty());
    Deliver(Response(sent_.back().text, "SIP/2.0 407 Proxy Authentication Required",
                     "Proxy-Authenticate: Digest realm=\"proxy.net\", nonce=\"77aa\"\r\n"));
    EXPECT_EQ(Registers().size(), 2u);
    EXPECT_EQ(window_.Events(), std::vector<int>{407});
}

// 503 with Retry-After: the next REGISTER comes when told, never later than
// the binding granted last (what was asked before any), and at least 1 s
// on; without the header the 10 s retry after a refusal stays.
TEST_F(RegistrationTest, ServiceUnavailableWaitsAsToldUpToTheGrantedExpiry) {
    struct Case {
        const char* name;
        int grantedFirst; // 0: the first REGISTER is refused
        std::string retryAfter;
        double retryAfterSeconds;
    };
    const Case cases[] = {
        {"told", 0, "Retry-After: 45\r\n", 45},
        {"told with a comment", 0, "Retry-After: 25 (maintenance);duration=60\r\n", 25},
        {"longer than asked", 0, "Retry-After: 3600\r\n", 300},
        {"longer than granted", 120, "Retry-After: 3600\r\n", 120},
        {"zero", 0, "Retry-After: 0\r\n", 1},
        {"not told", 0, "", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent_.clear();
        MakeAgent();
        Register("1001");
        if (c.grantedFirst > 0) {
            Deliver(Response(sent_.back().text, "SIP/2.0 200 OK",
                             "Contact: " + kOwnContact +
                                 ";expires=" + std::to_string(c.grantedFirst) + "\r\n"));
            Advance(c.grantedFirst - 32 + 0.3); // the refresh
            ASSERT_EQ(Registers().size(), 2u);
        }
        const std::size_t before = Registers().size();
        Deliver(Response(sent_.back().text, "SIP/2.0 503 Service Unavailable", c.retryAfter));
        const platform::Millis refused = clock_.now;
        // Engine timers count whole seconds.
        Advance(std::max(0.0, c.retryAfterSeconds - 1.2));
        EXPECT_EQ(Registers().size(), before);
        Advance(std::min(1.5, c.retryAfterSeconds + 0.5));
        ASSERT_EQ(Registers().size(), before + 1);
        EXPECT_NEAR((Registers().back().at - refused) / 1000.0, c.retryAfterSeconds, 1.0);
        // Then it is resent until answered, like any REGISTER.
        Advance(10.0);
        EXPECT_EQ(Registers().size(), before + 1);
        const auto sends = SentStarting("REGISTER ");
        EXPECT_GT(std::count_if(sends.begin(), sends.end(),
                                [&](const Sent& s) { return s.text == Registers().back().text; }),
                  1);
    }
}

// Without a local address setting, the address is read again before each
// REGISTER and each call: a new one is registered at once (the old binding
// removed in the same REGISTER until one is confirmed), and the call names
// it.
TEST_F(RegistrationTest, ChangedLocalAddressIsRegisteredAndTheOldBindingRemoved) {
    UserAgentSettings s = Settings();
    s.localAddress.clear();
    agent_->Configure(s);
    Register("1001");
    ASSERT_EQ(Registers().size(), 1u);
    Deliver(Response(sent_.back().text, "SIP/2.0 200 OK",
                     "Contact: " + kOwnContact + ";expires=100\r\n"));

    routeSource_ = "198.51.100.7";
    Advance(90.5); // the refresh
    ASSERT_EQ(Registers().size(), 2u);
    auto m = CSipStack::ParseMessage(Registers().back().text);
    EXPECT_EQ(Header(*m, "via").rfind("SIP/2.0/UDP 198.51.100.7:5070;", 0), 0u);
    EXPECT_STREQ(m->call_id->host, "198.51.100.7");
    ASSERT_EQ(osip_list_size(&m->contacts), 2);
    const auto contactText = [&m](int i) {
        char* text = nullptr;
        osip_contact_to_str(static_cast<osip_contact_t*>(osip_list_get(&m->contacts, i)), &text);
        std::string out = text ? text : "";
        osip_free(text);
        return out;
    };
    EXPECT_EQ(contactText(0), "<sip:1001@198.51.100.7:5070;user=phone;transport=udp>;action=proxy;"
                              "expires=300;nat=5;deviceid=1");
    EXPECT_EQ(contactText(1), std::string("<sip:1001@") + kLocal +
                                  ":5070;user=phone;transport=udp>;action=proxy;expires=0;nat=5;"
                                  "deviceid=1");
    // A challenge to it is answered with the removal still in it.
    Deliver(Response(sent_.back().text, "SIP/2.0 401 Unauthorized", kChallenge));
    ASSERT_EQ(Registers().size(), 3u);
    m = CSipStack::ParseMessage(Registers().back().text);
    EXPECT_EQ(osip_list_size(&m->contacts), 2);
    Deliver(Response(sent_.back().text, "SIP/2.0 200 OK",
                     "Contact: <sip:1001@198.51.100.7:5070>;expires=100\r\n"));

    // Before a call: the address changed again; REGISTER first, then the
    // INVITE from the new address.
    routeSource_ = "198.51.100.8";
    PlaceCall("5551234");
    ASSERT_EQ(Registers().size(), 4u);
    m = CSipStack::ParseMessage(Registers().back().text);
    ASSERT_EQ(osip_list_size(&m->contacts), 2);
    EXPECT_EQ(Header(*m, "contact").find("198.51.100.8"), 10u);
    const auto invite = SentStarting("INVITE ");
    ASSERT_EQ(invite.size(), 1u);
    m = CSipStack::ParseMessage(invite.back().text);
    EXPECT_EQ(Header(*m, "via").rfind("SIP/2.0/UDP 198.51.100.8:5070;", 0), 0u);
    EXPECT_EQ(Header(*m, "contact"), "<sip:1001@198.51.100.8:5070>");

    // Confirmed: later REGISTERs name the new address alone.
    Deliver(Response(Registers().back().text, "SIP/2.0 200 OK",
                     "Contact: <sip:1001@198.51.100.8:5070>;expires=100\r\n"));
    Advance(90.5);
    ASSERT_EQ(Registers().size(), 5u);
    m = CSipStack::ParseMessage(Registers().back().text);
    EXPECT_EQ(osip_list_size(&m->contacts), 1);
}

} // namespace
} // namespace ua_test
