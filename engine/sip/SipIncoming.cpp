// Requests that reach the agent: incoming INVITE (new call, re-INVITE,
// second call), BYE, CANCEL and NOTIFY; answering and rejecting the ringing
// call; the caller's details and the two texts the window reads.
#include "engine/sip/SipUserAgent.h"

#include "engine/sip/SipMessageEdit.h"
#include "engine/sip/SipMethodMap.h"

#include <algorithm>
#include <cctype>

#include <osipparser2/osip_parser.h>

namespace {

// 1 "message-summary", 2 "content-download", 0 anything else.
int ClassifyNotifyEvent(osip_message_t* notify) {
    osip_header_t* header = nullptr;
    if (osip_message_header_get_byname(notify, "event", 0, &header) < 0 || !header || !header->hvalue)
        return 0;
    const std::string value = header->hvalue;
    if (value == "message-summary")
        return 1;
    if (value == "content-download")
        return 2;
    return 0;
}

// The codec index chosen for an offer: the setting's codec when offered,
// else the last supported one offered; -1 when none is supported.
int ChooseIncomingCodec(const std::vector<int>& payloads, int setting) {
    int chosen = -1;
    for (int payload : payloads) {
        int index = -1;
        if (payload == 0)
            index = 2;
        else if (payload == 4)
            index = 0;
        else if (payload == 18)
            index = 1;
        if (index < 0)
            continue;
        chosen = index;
        if (index == setting)
            break;
    }
    return chosen;
}

}  // namespace

void CSipUserAgent::SendResponse(osip_message_t* request, const char* statusLine, int code) {
    const std::string text = stack_.BuildResponse(*request, statusLine, code);
    if (!text.empty())
        SendToProxy(text);
}

void CSipUserAgent::HandleRequest(osip_message_t* request, int method) {
    const std::string callId = sip_edit::CallIdNumber(request);
    switch (method) {
    case 0:  // INVITE
        SendResponse(request, "SIP/2.0 100 Trying", 100);
        OnIncomingInvite(request);
        break;
    case 2:  // BYE
        SendResponse(request, "SIP/2.0 200 OK", 1000);
        if (SipCallRecord* call = calls_.Find(callId); call && callId == currentCallId_) {
            if (call->mediaOn)
                StopMedia();
            RemoveCall(callId);
            PostEvent(ENGINE_EVT_CALL_ENDED);
            PostEvent(ENGINE_EVT_CALL_CLOSED);
        }
        break;
    case 3:  // CANCEL
        SendResponse(request, "SIP/2.0 487 Request Terminated", 487);
        SendResponse(request, "SIP/2.0 200 OK", 200);
        if (calls_.Find(callId) && callId == currentCallId_) {
            RemoveCall(callId);
            PostEvent(ENGINE_EVT_REMOTE_CANCEL);
            PostEvent(ENGINE_EVT_CALL_CLOSED);
        }
        break;
    case 7:  // NOTIFY
        SendResponse(request, "SIP/2.0 200 OK", 200);
        if (request->req_uri && request->req_uri->username && IsRegisteredUser(request->req_uri->username))
            HandleNotify(request);
        break;
    default:
        break;
    }
}

void CSipUserAgent::OnIncomingInvite(osip_message_t* invite) {
    const std::string callId = sip_edit::CallIdNumber(invite);
    if (callActive_) {
        if (callId == currentCallId_)
            OnReInvite(invite);
        else
            SendResponse(invite, "SIP/2.0 486 Busy Here", 486);
        return;
    }
    SendResponse(invite, "SIP/2.0 180 Ringing", 180);
    if (calls_.Find(callId))
        return;
    StoreCallerInfo(invite);
    const std::string text = sip_edit::Serialise(invite);
    if (text.empty())
        return;
    std::string address;
    int port = 0;
    std::vector<int> payloads;
    int codec = -1;
    if (ReadRemoteSdp(invite, address, port, payloads))
        codec = ChooseIncomingCodec(payloads, codecSetting_);
    if (codec < 0) {
        SendResponse(invite, "SIP/2.0 488 Not Acceptable Here", 488);
        return;
    }
    incomingCodec_ = codec;
    const std::string calledNumber = caller_.calledNumber.value_or("");
    SipCallRecord* call =
        calls_.Insert(std::make_unique<SipCallRecord>(calledNumber, callId, 0, "", "", 1, 0));
    call->requestText = text;
    NextRtpPort();
    SetSdpAddress(*call);
    PostEvent(ENGINE_EVT_INCOMING_CALL);
    callActive_ = true;
}

void CSipUserAgent::OnReInvite(osip_message_t* invite) {
    SipCallRecord* call = calls_.Find(currentCallId_);
    if (!call)
        return;
    std::string address;
    int port = 0;
    std::vector<int> payloads;
    if (!ReadRemoteSdp(invite, address, port, payloads, false))
        return;
    if (SendInviteOk(invite, *call).empty())
        return;
    if (tunnelOn_)
        return;
    StopMedia();
    call->mediaOn = false;
    if (address != "0.0.0.0")
        StartMedia(*call, address, payloads, port);
}

std::string CSipUserAgent::SendInviteOk(osip_message_t* invite, const SipCallRecord& call) {
    if (!SetSdpBody(invite, incomingCodec_, call.rtpPort, call.sdpAddress))
        return {};
    OsipMessagePtr ok = stack_.BuildInviteOk(*invite);
    if (!ok)
        return {};
    FixContact(ok.get());
    std::string text = sip_edit::Serialise(ok.get());
    if (text.empty())
        return {};
    SendToProxy(text);
    return text;
}

void CSipUserAgent::StoreCallerInfo(osip_message_t* invite) {
    ClearCallerInfo();
    const osip_uri_t* requestUri = invite->req_uri;
    caller_.calledNumber =
        requestUri && requestUri->username ? std::string(requestUri->username) : "Unknown Number";
    const osip_from_t* from = invite->from;
    caller_.callerNumber =
        from && from->url && from->url->username ? std::string(from->url->username) : "Unknown Number";
    caller_.callerName = from && from->displayname ? std::string(from->displayname) : "Unknown Name";
    caller_.callId = sip_edit::CallIdNumber(invite);
    currentCallId_ = *caller_.callId;
}

void CSipUserAgent::ClearCallerInfo() { caller_ = CallerInfo{}; }

void CSipUserAgent::Answer() {
    if (!caller_.callId)
        return;
    SipCallRecord* call = calls_.Find(*caller_.callId);
    if (!call || call->state != CALL_STATE_NEW)
        return;
    OsipMessagePtr invite = CSipStack::ParseMessage(call->requestText);
    std::string address;
    int port = 0;
    std::vector<int> payloads;
    if (!invite || !ReadRemoteSdp(invite.get(), address, port, payloads))
        return;
    NextRtpPort();
    const std::string text = SendInviteOk(invite.get(), *call);
    if (text.empty())
        return;
    const char* codec = FindCodec(incomingCodec_, false);
    if (!voice_ || !codec)
        return;
    // The channel opens on the local port; the record's port is the one
    // offered in the SDP, which differs when STUN mapped it.
    int localPort = currentRtpPort_;
    voice_->OpenChannel(localPort);
    call->mediaOn = true;
    call->state = CALL_STATE_CONNECTED;
    call->okText = text;
    remoteMediaAddress_ = address;
    remoteMediaPort_ = port;
    StartVoiceTowards(address, port, codec);
    PostEvent(ENGINE_EVT_CONNECTED);
}

void CSipUserAgent::Reject() {
    SipCallRecord* call = calls_.Find(currentCallId_);
    if (!call)
        return;
    OsipMessagePtr invite = CSipStack::ParseMessage(call->requestText);
    if (!invite)
        return;
    SendResponse(invite.get(), "SIP/2.0 486 Busy Here", 486);
    RemoveCall(currentCallId_);
    ClearCallerInfo();
    PostEvent(ENGINE_EVT_IDLE);
}

void CSipUserAgent::FixContact(osip_message_t* message) {
    osip_contact_t* contact = nullptr;
    if (osip_message_get_contact(message, 0, &contact) >= 0 && contact && contact->url)
        sip_edit::SetUri(contact->url, nullptr, &localAddress_, &localSipPort_);
}

void CSipUserAgent::SwapFromTo(osip_message_t* message) {
    std::swap(message->from, message->to);
    ClearCallerInfo();
}

void CSipUserAgent::HandleNotify(osip_message_t* notify) {
    const int event = ClassifyNotifyEvent(notify);
    if (event == 0 || osip_list_size(&notify->bodies) < 1)
        return;
    std::string body = sip_edit::FirstBody(notify);
    if (event == 1) {
        std::transform(body.begin(), body.end(), body.begin(),
                       [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
        if (body.find("yes") != std::string::npos)
            PostEvent(ENGINE_EVT_VOICEMAIL_ON);
        else if (body.find("no") != std::string::npos)
            PostEvent(ENGINE_EVT_VOICEMAIL_OFF);
        return;
    }
    contentDownloadText_ = body;
    Post(WM_ENGINE_CONTENT_NOTIFY, 1);
}
