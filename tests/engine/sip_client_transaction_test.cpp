#include "engine/sip/SipClientTransaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Verdict = SipClientTransaction::Verdict;
using Step = SipClientTransaction::Step;

SipClientTransaction::Identity Id(const std::string& method) {
    return {"z9hG4bKabc", method, 7, "c0ffee"};
}

// Runs the transaction's timer from 0 to `untilMs` as the agent would (each
// time the clock reaches DueMs), handing it the responses at their moments.
// The steps taken, e.g. "resend 500", "timeout 32000", "forget 5700".
struct Answer {
    std::int64_t atMs;
    int status;
};
std::vector<std::string> RunSchedule(const std::string& method, const std::vector<Answer>& answers,
                                     std::int64_t untilMs) {
    SipClientTransaction t(Id(method), "request", 0);
    std::vector<std::string> steps;
    std::size_t next = 0;
    for (std::int64_t now = 0; now <= untilMs; now += 100) {
        for (; next < answers.size() && answers[next].atMs == now; ++next)
            t.OnResponse(answers[next].status, now);
        if (now < t.DueMs())
            continue;
        switch (t.OnTimer(now)) {
        case Step::Resend:
            steps.push_back("resend " + std::to_string(now));
            break;
        case Step::TimedOut:
            steps.push_back("timeout " + std::to_string(now));
            return steps;
        case Step::Forget:
            steps.push_back("forget " + std::to_string(now));
            return steps;
        case Step::None:
            steps.push_back("nothing at " + std::to_string(now));
            break;
        }
    }
    return steps;
}

TEST(SipClientTransaction, ResendScheduleOfEachKindOfRequest) {
    struct Case {
        const char* name;
        const char* method;
        std::vector<Answer> answers;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        // Timer A doubles without bound; timer B fails it at 64*T1.
        {"INVITE unanswered",
         "INVITE",
         {},
         {"resend 500", "resend 1500", "resend 3500", "resend 7500", "resend 15500", "resend 31500",
          "timeout 32000"}},
        // A provisional answer stops an INVITE's resending for good.
        {"INVITE answered provisionally", "INVITE", {{600, 180}}, {"resend 500"}},
        // A refusal's copies are taken for 64*T1 (timer D), then it is over.
        {"INVITE refused", "INVITE", {{700, 486}}, {"resend 500", "forget 32700"}},
        {"INVITE accepted", "INVITE", {{200, 200}}, {"forget 32200"}},
        // Timer E doubles up to T2; timer F fails it at 64*T1.
        {"non-INVITE unanswered",
         "REGISTER",
         {},
         {"resend 500", "resend 1500", "resend 3500", "resend 7500", "resend 11500", "resend 15500",
          "resend 19500", "resend 23500", "resend 27500", "resend 31500", "timeout 32000"}},
        // After a provisional answer, every T2 until the final one.
        {"non-INVITE answered provisionally",
         "BYE",
         {{600, 100}},
         {"resend 500", "resend 1500", "resend 5500", "resend 9500", "resend 13500", "resend 17500",
          "resend 21500", "resend 25500", "resend 29500", "timeout 32000"}},
        {"non-INVITE provisional then final",
         "CANCEL",
         {{600, 100}, {6000, 200}},
         {"resend 500", "resend 1500", "resend 5500", "forget 11000"}},
        // A final answer ends the resending; its copies are taken for T4.
        {"non-INVITE answered", "REGISTER", {{700, 401}}, {"resend 500", "forget 5700"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunSchedule(c.method, c.answers, 40000), c.steps);
    }
}

TEST(SipClientTransaction, WhatEachResponseMeans) {
    struct Case {
        const char* name;
        const char* method;
        std::vector<int> statuses;
        std::vector<Verdict> verdicts;
    };
    const Case cases[] = {
        {"REGISTER challenged twice (a duplicated 401)",
         "REGISTER",
         {401, 401},
         {Verdict::Deliver, Verdict::Absorb}},
        {"REGISTER: a late provisional and a second final",
         "REGISTER",
         {100, 200, 100, 200},
         {Verdict::Deliver, Verdict::Deliver, Verdict::Absorb, Verdict::Absorb}},
        {"INVITE challenge copied: acknowledged again only; a 2xx still counts",
         "INVITE",
         {407, 407, 180, 200},
         {Verdict::Deliver, Verdict::AckOnly, Verdict::Absorb, Verdict::Deliver}},
        {"INVITE 2xx of two forks, then a late provisional",
         "INVITE",
         {180, 200, 200, 183},
         {Verdict::Deliver, Verdict::Deliver, Verdict::Deliver, Verdict::Absorb}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SipClientTransaction t(Id(c.method), "request", 0);
        std::vector<Verdict> verdicts;
        for (int status : c.statuses)
            verdicts.push_back(t.OnResponse(status, 100));
        EXPECT_EQ(verdicts, c.verdicts);
    }
}

TEST(SipClientTransaction, AResponseMatchesOnlyItsOwnRequest) {
    const SipClientTransaction t(Id("REGISTER"), "request", 0);
    struct Case {
        const char* name;
        SipClientTransaction::Identity response;
        bool matches;
    };
    const Case cases[] = {
        {"the same request", {"z9hG4bKabc", "REGISTER", 7, "c0ffee"}, true},
        {"another branch", {"z9hG4bKabd", "REGISTER", 7, "c0ffee"}, false},
        {"an earlier CSeq", {"z9hG4bKabc", "REGISTER", 6, "c0ffee"}, false},
        {"another method", {"z9hG4bKabc", "INVITE", 7, "c0ffee"}, false},
        {"another Call-ID", {"z9hG4bKabc", "REGISTER", 7, "c0ffef"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.Matches(c.response), c.matches) << c.name;
}

TEST(SipClientTransaction, ACancelledInviteAwaitsItsFinalAnswer64T1AtMost) {
    SipClientTransaction t(Id("INVITE"), "request", 0);
    t.OnResponse(180, 100);
    EXPECT_EQ(t.DueMs(), SipClientTransaction::kNever);
    t.Abandon(2000);
    EXPECT_EQ(t.DueMs(), 2000 + kSipTransactionTimeoutMs);
    // The 487 still counts while it is awaited.
    EXPECT_EQ(t.OnResponse(487, 3000), Verdict::Deliver);

    SipClientTransaction silent(Id("INVITE"), "request", 0);
    silent.OnResponse(180, 100);
    silent.Abandon(2000);
    EXPECT_EQ(silent.OnTimer(2000 + kSipTransactionTimeoutMs), Step::Forget);
}

} // namespace
