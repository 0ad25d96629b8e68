// Following a new local address: the registrations name it at once, and a
// connected call moves to it with a re-INVITE carrying our new Contact and
// connection address (RFC 3261 12.2.1, 14.1). A call that cannot move is
// ended with BYE and reported as failed, never left talking into the void.
#include "engine/sip/SipUserAgent.h"

#include "engine/sip/SipMessageEdit.h"

#include <osipparser2/osip_parser.h>

void CSipUserAgent::OnAddressChange() {
    const std::optional<std::string> former = ReadLocalAddress();
    if (!former)
        return;
    RegisterFromNewAddress(*former);
    SipCallRecord* call = calls_.Find(currentCallId_);
    if (call && call->state == SipCallState::Connected)
        MoveCall(*call, *former);
}

void CSipUserAgent::MoveCall(SipCallRecord& call, const std::string& formerAddress) {
    // A STUN-mapped address is the NAT's and stays; our own one moves.
    if (call.sdpAddress == formerAddress)
        call.sdpAddress = localAddress_;
    OsipMessagePtr invite = BuildInDialogRequest(call, "INVITE", ++call.localCseq);
    const std::string contact = OwnContact(ContactUser(call));
    if (!invite || osip_message_set_contact(invite.get(), contact.c_str()) != 0 ||
        !sip_edit::ReplaceBodyWithSdp(invite.get(),
                                      OurSdp(call.codec, call.rtpPort, call.sdpAddress))) {
        EndUnmovableCall(call, 408);
        return;
    }
    const std::string text = sip_edit::Serialise(invite.get());
    if (text.empty()) {
        EndUnmovableCall(call, 408);
        return;
    }
    SendRequest(text);
    call.moveCseq = call.localCseq;
    // Its transaction gives up on an unanswered re-INVITE; this ends one
    // that was only ever answered provisionally.
    call.CancelTimers(SIP_TIMER_SETUP);
    ArmCallTimer(call, "", kMoveTimeoutSeconds, SIP_TIMER_SETUP);
}

void CSipUserAgent::OnMoveAnswered(SipCallRecord& call, osip_message_t* response, int status) {
    if (call.moveCseq == 0) {
        // A copy of the 2xx we took: its ACK again, nothing else.
        if (!call.movedAck.empty())
            SendToProxy(call.movedAck);
        return;
    }
    const int cseq = call.moveCseq;
    call.moveCseq = 0;
    call.CancelTimers(SIP_TIMER_SETUP);
    if (status < 200 || status >= 300) {
        EndUnmovableCall(call, status);
        return;
    }
    if (const std::string target = sip_edit::ContactUri(response); !target.empty())
        call.remoteTarget = target;
    // The ACK of a 2xx is a request of the dialog with the INVITE's CSeq.
    if (OsipMessagePtr ack = BuildInDialogRequest(call, "ACK", cseq)) {
        call.movedCseq = cseq;
        call.movedAck = sip_edit::Serialise(ack.get());
        if (!call.movedAck.empty())
            SendToProxy(call.movedAck);
    }
    // The voice listens on every local address: it goes on from the new
    // one, and only moves when the peer's answer names new media.
    OnRemoteSdp(call, response);
}

bool CSipUserAgent::AckReInviteRefusal(osip_message_t* response) {
    // The refused INVITE is the one its transaction sent: a refusal that
    // comes again after the call moved on or ended names that same one.
    const SipClientTransaction* transaction = FindTransaction(response);
    if (!transaction || !transaction->IsInvite())
        return false;
    OsipMessagePtr invite = CSipStack::ParseMessage(transaction->Text());
    if (!invite || sip_edit::ToTag(invite.get()).empty())
        return false;
    if (OsipMessagePtr ack = stack_.BuildRefusalAck(*invite, sip_edit::ToTag(response)))
        if (const std::string text = sip_edit::Serialise(ack.get()); !text.empty())
            SendToProxy(text);
    return true;
}

void CSipUserAgent::EndUnmovableCall(SipCallRecord& call, int status) {
    call.moveCseq = 0;
    HangUp(call);
    PostEvent(status);
}
