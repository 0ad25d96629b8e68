// The agent's client transactions: every request it sends is resent on the
// UDP schedule until answered, and a response is taken only as the answer to
// the request it names; copies of answers already taken are absorbed.
#include "engine/sip/SipUserAgent.h"

#include "engine/sip/SipMessageEdit.h"
#include "engine/sip/SipRegistration.h"
#include "platform/MonotonicClock.h"
#include "platform/SupportLog.h"

#include <osipparser2/osip_parser.h>

#include <cstdlib>
#include <string_view>

namespace {

SipClientTransaction::Identity IdentityOf(const osip_message_t* message) {
    return {sip_edit::TopBranch(message), sip_edit::CSeqMethod(message),
            sip_edit::CSeqNumber(message), sip_edit::CallIdNumber(message)};
}

} // namespace

void CSipUserAgent::SendRequest(const std::string& text) {
    OsipMessagePtr request = CSipStack::ParseMessage(text);
    if (!request)
        return;
    SipClientTransaction::Identity id = IdentityOf(request.get());
    // A registration's new REGISTER supersedes the one before: that one is
    // resent no more, and answers to it are out of date.
    if (id.method == "REGISTER")
        std::erase_if(transactions_, [&id](const auto& entry) {
            return entry.second->Id().callId == id.callId && entry.second->Id().method == id.method;
        });
    SendToProxy(text);
    const std::uint64_t number = ++nextTransaction_;
    auto transaction =
        std::make_unique<SipClientTransaction>(std::move(id), text, platform::MonotonicNowMs());
    ArmTransactionTimer(number, *transaction);
    transactions_.emplace(number, std::move(transaction));
}

void CSipUserAgent::ArmTransactionTimer(std::uint64_t number, SipClientTransaction& transaction) {
    const std::int64_t due = transaction.DueMs();
    if (due == SipClientTransaction::kNever)
        return;
    // The record names the transaction and the moment it was armed for; a
    // record whose moment is no longer the transaction's is a stale one.
    const std::string text = std::to_string(number) + " " + std::to_string(due);
    timers_.AddAtMs(std::make_unique<SipQueueItem>(text.c_str(), nullptr, 0, SIP_TIMER_TRANSACTION),
                    due);
}

void CSipUserAgent::OnTransactionTimer(const SipQueueItem& timer) {
    const std::string text = timer.text.value_or("");
    const std::size_t space = text.find(' ');
    if (space == std::string::npos)
        return;
    const std::uint64_t number = std::strtoull(text.c_str(), nullptr, 10);
    const std::int64_t armedFor = std::strtoll(text.c_str() + space + 1, nullptr, 10);
    const auto found = transactions_.find(number);
    if (found == transactions_.end() || found->second->DueMs() != armedFor)
        return;
    SipClientTransaction& transaction = *found->second;
    switch (transaction.OnTimer(platform::MonotonicNowMs())) {
    case SipClientTransaction::Step::None:
        break;
    case SipClientTransaction::Step::Resend:
        SendToProxy(transaction.Text());
        break;
    case SipClientTransaction::Step::TimedOut: {
        const std::unique_ptr<SipClientTransaction> failed = std::move(found->second);
        transactions_.erase(found);
        OnRequestTimedOut(*failed);
        return;
    }
    case SipClientTransaction::Step::Forget: {
        const SipClientTransaction::Identity over = transaction.Id();
        transactions_.erase(found);
        // A cancelled call whose INVITE's final answer never came ends when
        // the CANCEL's answers stop counting.
        if (over.method == "CANCEL")
            FinishClosing(over.callId, "");
        return;
    }
    }
    ArmTransactionTimer(number, transaction);
}

SipClientTransaction::Verdict CSipUserAgent::MatchResponse(osip_message_t* response, int status) {
    const SipClientTransaction::Identity id = IdentityOf(response);
    for (auto& [number, transaction] : transactions_) {
        if (!transaction->Matches(id))
            continue;
        const std::int64_t armed = transaction->DueMs();
        const SipClientTransaction::Verdict verdict =
            transaction->OnResponse(status, platform::MonotonicNowMs());
        if (transaction->DueMs() != armed)
            ArmTransactionTimer(number, *transaction);
        return verdict;
    }
    // An INVITE's 2xx outlives its transaction: whoever sends one waits for
    // its ACK, which the call (or what is left of it) gives.
    if (id.method == "INVITE" && status >= 200 && status < 300)
        return SipClientTransaction::Verdict::Deliver;
    return SipClientTransaction::Verdict::Absorb;
}

const SipClientTransaction* CSipUserAgent::FindTransaction(const osip_message_t* response) const {
    const SipClientTransaction::Identity id = IdentityOf(response);
    for (const auto& [number, transaction] : transactions_)
        if (transaction->Matches(id))
            return transaction.get();
    return nullptr;
}

void CSipUserAgent::AbandonInvite(const SipCallRecord& call) {
    for (auto& [number, transaction] : transactions_) {
        const SipClientTransaction::Identity& id = transaction->Id();
        if (id.callId == call.callId && id.method == "INVITE" && id.cseq == call.inviteCseq) {
            transaction->Abandon(platform::MonotonicNowMs());
            ArmTransactionTimer(number, *transaction);
        }
    }
}

void CSipUserAgent::OnRequestTimedOut(const SipClientTransaction& transaction) {
    const SipClientTransaction::Identity& id = transaction.Id();
    if (id.method == "REGISTER") {
        SipRegistration* reg = registrations_.Find(id.callId);
        if (!reg || reg->cseq != id.cseq)
            return;
        if (reg->registered) {
            platform::SupportLog("registration lapsed: no answer to its refresh; retrying");
            reg->registered = false;
        }
        OnRegisterRefused(*reg, 408, false);
        return;
    }
    SipCallRecord* call = calls_.Find(id.callId);
    if (!call)
        return;
    if (id.method == "INVITE") {
        // A re-INVITE that moves the call went unanswered: the call cannot
        // follow the new address.
        if (call->state == SipCallState::Connected && call->moveCseq == id.cseq) {
            EndUnmovableCall(*call, 408);
            return;
        }
        // The call gives up only on its latest INVITE, and only while no one
        // has answered it at all.
        const bool waiting =
            call->state == SipCallState::Inviting || call->state == SipCallState::Authenticating;
        if (waiting && call->inviteCseq == id.cseq && call->callId == currentCallId_) {
            Post(WM_ENGINE_CALL_TIMEOUT);
            HangUp(*call);
        }
        return;
    }
    if (id.method == "BYE" || id.method == "CANCEL") {
        OsipMessagePtr request = CSipStack::ParseMessage(transaction.Text());
        FinishClosing(id.callId, request ? sip_edit::ToTag(request.get()) : std::string());
    }
}

void CSipUserAgent::FinishClosing(const std::string& callId, const std::string& toTag) {
    SipCallRecord* call = calls_.Find(callId);
    if (!call || call->state != SipCallState::Closing)
        return;
    if (!toTag.empty() && !call->remoteTag.empty() && toTag != call->remoteTag)
        return;
    // A call closed while the next one already started leaves quietly.
    if (callId != currentCallId_) {
        RetireCall(callId);
        return;
    }
    RemoveCall(callId);
    PostEvent(ENGINE_EVT_IDLE);
}
