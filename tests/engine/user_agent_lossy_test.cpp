// The agent on a lossy path: every request it sends is resent until
// answered, its failure after 64*T1 is that of the request, and answers are
// taken only by the request they name (copies and late ones absorbed).
#include "UserAgentFixture.h"

#include <algorithm>
#include <functional>

namespace ua_test {
namespace {

const std::string kCallId = "0123456789abcdef0123456789abcdef";
const std::string kPeerContact = "Contact: <sip:peer@10.1.2.3:5060>\r\n";
const std::string kChallenge =
    "WWW-Authenticate: Digest realm=\"example.net\", nonce=\"4f3c2a\"\r\n";

class LossyPathTest : public UserAgentTest {
  protected:
    void Register() {
        Command(std::make_unique<SipQueueItem>(ENGINE_CMD_REGISTER, "1001", "alice", "secret"));
    }
    void HangUp() {
        Command(std::make_unique<SipQueueItem>(ENGINE_CMD_HANGUP, "", 0, "", "", "", 0));
    }
    std::string Last(const std::string& prefix) const { return SentStarting(prefix).back().text; }
    // Places a call and takes it to CONNECTED.
    void Connect(const std::string& callId = kCallId) {
        PlaceCall("5551234", callId);
        Deliver(Response(Last("INVITE "), "SIP/2.0 180 Ringing"));
        Deliver(Response(Last("INVITE "), "SIP/2.0 200 OK", kPeerContact,
                         Sdp("10.0.0.9", 4000, "0 101")));
    }
    // When each sending of the text went, in seconds from `start`.
    std::vector<double> SendTimes(const std::string& text, platform::Millis start) const {
        std::vector<double> times;
        for (const Sent& s : sent_)
            if (s.text == text)
                times.push_back(static_cast<double>(s.at - start) / 1000.0);
        return times;
    }
    SipRegistration* Registration() const {
        auto sent = CSipStack::ParseMessage(SentStarting("REGISTER ").front().text);
        return agent_->FindRegistration(sent->call_id->number);
    }
};

// Each kind of request the agent sends, left unanswered: resent from T1
// doubling (up to T2 but for INVITE) until 64*T1, then failed as by a 408.
TEST_F(LossyPathTest, EveryRequestIsResentUntilItFails) {
    const std::vector<double> nonInvite = {0,    0.5,  1.5,  3.5,  7.5, 11.5,
                                           15.5, 19.5, 23.5, 27.5, 31.5};
    struct Case {
        const char* name;
        const char* prefix;
        std::function<void()> send;
        std::function<void()> failed; // checks after 64*T1
    };
    const auto callGone = [this] {
        EXPECT_EQ(agent_->FindCall(kCallId), nullptr);
        EXPECT_EQ(window_.Events().back(), ENGINE_EVT_IDLE);
    };
    const Case cases[] = {
        {"REGISTER", "REGISTER ", [this] { Register(); },
         [this] {
             EXPECT_EQ(window_.Events(), std::vector<int>{408});
             EXPECT_EQ(Registration()->state, RegistrationState::Sent);
         }},
        {"BYE", "BYE ",
         [this] {
             Connect();
             HangUp();
         },
         callGone},
        {"CANCEL", "CANCEL ",
         [this] {
             PlaceCall("5551234", kCallId);
             Deliver(Response(Last("INVITE "), "SIP/2.0 180 Ringing"));
             HangUp();
         },
         callGone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent_.clear();
        window_.posted.clear();
        MakeAgent();
        c.send();
        const Sent first = SentStarting(c.prefix).back();
        Advance(33);
        const std::vector<double> times = SendTimes(first.text, first.at);
        ASSERT_EQ(times.size(), nonInvite.size());
        for (std::size_t i = 0; i < times.size(); ++i) {
            EXPECT_GE(times[i], nonInvite[i]) << i;
            // Up to two 200 ms passes late: a stale timer of the call's
            // INVITE may take one worker tick.
            EXPECT_LE(times[i], nonInvite[i] + 0.4) << i;
        }
        c.failed();
    }
}

// A provisional answer slows a non-INVITE's resending to every T2.
TEST_F(LossyPathTest, AProvisionalAnswerSlowsTheResendingToT2) {
    Connect();
    HangUp();
    const Sent bye = SentStarting("BYE ").back();
    Deliver(Response(bye.text, "SIP/2.0 100 Trying"));
    Advance(14);
    EXPECT_EQ(SendTimes(bye.text, bye.at).size(), 5u); // 0, 0.5, 4.5, 8.5, 12.5
    Deliver(Response(bye.text, "SIP/2.0 200 OK"));
    EXPECT_EQ(agent_->FindCall(kCallId), nullptr);
    Advance(10);
    EXPECT_EQ(SendTimes(bye.text, bye.at).size(), 5u);
}

// Hanging up and calling again at once: the first call's BYE goes on being
// resent until answered, and its answer ends that call alone.
TEST_F(LossyPathTest, AByeStillResentSurvivesTheNextCall) {
    Connect();
    HangUp();
    const Sent bye = SentStarting("BYE ").back();
    const std::string nextCall = "fedcba9876543210fedcba9876543210";
    PlaceCall("5557777", nextCall);
    Advance(4);
    EXPECT_EQ(SendTimes(bye.text, bye.at).size(), 4u); // 0, 0.5, 1.5, 3.5
    Deliver(Response(bye.text, "SIP/2.0 200 OK"));
    EXPECT_EQ(agent_->FindCall(kCallId), nullptr);
    EXPECT_NE(agent_->FindCall(nextCall), nullptr);
    EXPECT_EQ(agent_->CurrentCallId(), nextCall);
    EXPECT_NE(window_.Events().back(), ENGINE_EVT_IDLE);
}

// Answers to an earlier REGISTER (a duplicated or late 401, a late 200) are
// absorbed: no refusal is reported and the registration's state holds.
TEST_F(LossyPathTest, AnswersToAnEarlierRegisterAreAbsorbed) {
    struct Case {
        const char* name;
        // After the first REGISTER was challenged and answered: what arrives
        // late, and whether the answer with credentials was confirmed first.
        bool confirmedFirst;
        std::string late; // status line, answering the first REGISTER
    };
    const Case cases[] = {
        {"a duplicated 401 before the 200", false, "SIP/2.0 401 Unauthorized"},
        {"a duplicated 401 after the 200", true, "SIP/2.0 401 Unauthorized"},
        {"a late 403 after the 200", true, "SIP/2.0 403 Forbidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent_.clear();
        window_.posted.clear();
        MakeAgent();
        Register();
        const std::string first = Last("REGISTER ");
        Deliver(Response(first, "SIP/2.0 401 Unauthorized", kChallenge));
        const std::string answer = Last("REGISTER ");
        ASSERT_NE(answer, first);
        if (c.confirmedFirst)
            Deliver(Response(answer, "SIP/2.0 200 OK", "Expires: 300\r\n"));
        Deliver(Response(first, c.late, kChallenge));
        EXPECT_TRUE(window_.Events().empty());
        const auto registers = SentStarting("REGISTER ");
        EXPECT_TRUE(std::all_of(registers.begin(), registers.end(), [&](const Sent& s) {
            return s.text == first || s.text == answer;
        }));
        if (!c.confirmedFirst)
            Deliver(Response(answer, "SIP/2.0 200 OK", "Expires: 300\r\n"));
        EXPECT_EQ(Registration()->state, RegistrationState::Confirmed);
        EXPECT_TRUE(window_.Events().empty());
    }
}

// A late 200 to the REGISTER before a refresh does not confirm the refresh:
// the refresh goes on being resent until its own answer comes.
TEST_F(LossyPathTest, ALate200DoesNotConfirmALaterRegister) {
    Register();
    const std::string first = Last("REGISTER ");
    Deliver(Response(first, "SIP/2.0 200 OK", "Expires: 100\r\n"));
    Advance(68.5); // the refresh
    const Sent refresh = SentStarting("REGISTER ").back();
    ASSERT_NE(refresh.text, first);
    Deliver(Response(first, "SIP/2.0 200 OK", "Expires: 100\r\n"));
    EXPECT_EQ(Registration()->state, RegistrationState::Sent);
    Advance(2);
    EXPECT_GT(SendTimes(refresh.text, refresh.at).size(), 1u);
    // A copy of the right answer with another branch is not its answer.
    std::string foreign = Response(refresh.text, "SIP/2.0 200 OK", "Expires: 100\r\n");
    const std::size_t branch = foreign.find("branch=") + 7;
    foreign.replace(branch, foreign.find_first_of(";\r", branch) - branch, "z9hG4bKother");
    Deliver(foreign);
    EXPECT_EQ(Registration()->state, RegistrationState::Sent);
    Deliver(Response(refresh.text, "SIP/2.0 200 OK", "Expires: 100\r\n"));
    EXPECT_EQ(Registration()->state, RegistrationState::Confirmed);
}

// A second fork's 2xx is closed with a BYE that is resent like any request;
// copies of that 2xx are acknowledged again and draw no second BYE.
TEST_F(LossyPathTest, AnotherForksAnswerIsClosedOnceAndItsByeResent) {
    Connect();
    const std::string fork = Response(Last("INVITE "), "SIP/2.0 200 OK", kPeerContact,
                                      Sdp("10.0.0.8", 4002, "0"), "fork2");
    Deliver(fork);
    ASSERT_EQ(SentStarting("BYE ").size(), 1u);
    const Sent bye = SentStarting("BYE ").back();
    EXPECT_NE(bye.text.find(";tag=fork2"), std::string::npos);
    const std::size_t acks = SentStarting("ACK ").size();
    Deliver(fork);
    Deliver(fork);
    EXPECT_EQ(SentStarting("ACK ").size(), acks + 2);
    EXPECT_EQ(SentStarting("BYE ").size(), 1u);
    Advance(2);
    EXPECT_EQ(SendTimes(bye.text, bye.at).size(), 3u); // 0, 0.5, 1.5
    // Its answer ends the other dialog, not the call.
    Deliver(Response(bye.text, "SIP/2.0 200 OK", "", "", "fork2"));
    Advance(5);
    EXPECT_EQ(SendTimes(bye.text, bye.at).size(), 3u);
    ASSERT_NE(agent_->FindCall(kCallId), nullptr);
    EXPECT_EQ(agent_->FindCall(kCallId)->state, SipCallState::Connected);
}

// A 2xx that comes after the call ended is still acknowledged and closed,
// for 64*T1; a copy of the ended dialog's own 2xx is acknowledged only.
TEST_F(LossyPathTest, ALate2xxAfterTheCallEndedIsAcknowledgedAndClosed) {
    struct Case {
        const char* name;
        bool connected; // the call ended after it connected, else cancelled
        const char* tag;
        double lateBy; // seconds after the call ended
        int acks;      // ACKs of the late 2xx
        int byes;      // BYEs to it
    };
    const Case cases[] = {
        {"cancelled, a 2xx 10 s later", false, "late", 10, 1, 1},
        {"ended, another fork's 2xx 10 s later", true, "late", 10, 1, 1},
        {"ended, its own 2xx again", true, "peer", 10, 1, 0},
        {"cancelled, a 2xx after 64*T1", false, "late", 33, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent_.clear();
        window_.posted.clear();
        MakeAgent();
        PlaceCall("5551234", kCallId);
        const std::string invite = Last("INVITE ");
        Deliver(Response(invite, "SIP/2.0 180 Ringing"));
        if (c.connected) {
            Deliver(
                Response(invite, "SIP/2.0 200 OK", kPeerContact, Sdp("10.0.0.9", 4000, "0 101")));
            HangUp();
            Deliver(Response(Last("BYE "), "SIP/2.0 200 OK"));
        } else {
            HangUp();
            Deliver(Response(Last("CANCEL "), "SIP/2.0 200 OK"));
            Deliver(Response(invite, "SIP/2.0 487 Request Terminated"));
        }
        ASSERT_EQ(agent_->FindCall(kCallId), nullptr);
        Advance(c.lateBy);
        const std::size_t from = sent_.size();
        Deliver(
            Response(invite, "SIP/2.0 200 OK", kPeerContact, Sdp("10.0.0.9", 4000, "0"), c.tag));
        int acks = 0;
        int byes = 0;
        for (std::size_t i = from; i < sent_.size(); ++i) {
            const bool toLate =
                sent_[i].text.find(std::string(";tag=") + c.tag) != std::string::npos;
            acks += sent_[i].text.rfind("ACK ", 0) == 0 && toLate;
            byes += sent_[i].text.rfind("BYE ", 0) == 0 && toLate;
        }
        EXPECT_EQ(acks, c.acks);
        EXPECT_EQ(byes, c.byes);
    }
}

} // namespace
} // namespace ua_test
