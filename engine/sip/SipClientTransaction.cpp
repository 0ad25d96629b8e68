#include "engine/sip/SipClientTransaction.h"

#include <algorithm>

SipClientTransaction::SipClientTransaction(Identity identity, std::string text, std::int64_t sentMs)
    : id_(std::move(identity)), text_(std::move(text)),
      timeoutMs_(sentMs + kSipTransactionTimeoutMs), dueMs_(sentMs + kSipT1Ms) {}

bool SipClientTransaction::Matches(const Identity& response) const {
    return response.branch == id_.branch && response.method == id_.method &&
           response.cseq == id_.cseq && response.callId == id_.callId;
}

SipClientTransaction::Verdict SipClientTransaction::OnResponse(int status, std::int64_t nowMs) {
    const bool provisional = status < 200;
    const bool success = status >= 200 && status < 300;
    switch (state_) {
    case State::Calling:
    case State::Proceeding:
        if (provisional) {
            state_ = State::Proceeding;
            if (IsInvite())
                dueMs_ = kNever; // the call's own set-up limit takes over
            else
                intervalMs_ = kSipT2Ms; // still resent, at the slower pace
            return Verdict::Deliver;
        }
        if (IsInvite() && success) {
            // Other forks may still answer with a 2xx of their own.
            state_ = State::Accepted;
            dueMs_ = nowMs + kSipTransactionTimeoutMs;
        } else {
            // Copies of the final answer are absorbed for a while (timers D
            // and K).
            state_ = State::Completed;
            dueMs_ = nowMs + (IsInvite() ? kSipTransactionTimeoutMs : kSipT4Ms);
        }
        return Verdict::Deliver;
    case State::Completed:
        // A 2xx always counts: whoever sent it waits for its ACK.
        if (IsInvite() && success)
            return Verdict::Deliver;
        return IsInvite() && !provisional ? Verdict::AckOnly : Verdict::Absorb;
    case State::Accepted:
        return success ? Verdict::Deliver : Verdict::Absorb;
    }
    return Verdict::Absorb;
}

SipClientTransaction::Step SipClientTransaction::OnTimer(std::int64_t nowMs) {
    if (nowMs < dueMs_)
        return Step::None;
    switch (state_) {
    case State::Calling:
    case State::Proceeding:
        // A proceeding INVITE has a timer only once abandoned.
        if (IsInvite() && state_ == State::Proceeding) {
            dueMs_ = kNever;
            return Step::Forget;
        }
        if (nowMs >= timeoutMs_) {
            dueMs_ = kNever;
            return Step::TimedOut;
        }
        // INVITE: timer A doubles without bound; other requests: timer E
        // doubles up to T2 (and stays at T2 once answered provisionally).
        if (state_ == State::Calling)
            intervalMs_ = IsInvite() ? intervalMs_ * 2 : std::min(intervalMs_ * 2, kSipT2Ms);
        dueMs_ = std::min(nowMs + intervalMs_, timeoutMs_);
        return Step::Resend;
    case State::Completed:
    case State::Accepted:
        dueMs_ = kNever;
        return Step::Forget;
    }
    return Step::None;
}

void SipClientTransaction::Abandon(std::int64_t nowMs) {
    if (state_ == State::Proceeding && IsInvite())
        dueMs_ = nowMs + kSipTransactionTimeoutMs;
}
