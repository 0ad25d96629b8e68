// Registration of the subscriber's accounts: REGISTER from the templates,
// digest answers to 401, refresh at 0.9 of the granted expiry, retries and
// un-REGISTER.
#include "engine/sip/SipUserAgent.h"

#include "engine/sip/Md5Digest.h"
#include "engine/sip/SipDigest.h"
#include "engine/sip/SipMessageEdit.h"
#include "engine/sip/SipMethodMap.h"
#include "engine/sip/SipTemplates.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <strings.h>

#include <osipparser2/osip_parser.h>

namespace {

constexpr int kRegisterExpiry = 300;

std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto comma = list.find(',', start);
        parts.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return parts;
}

// A decimal number of seconds as the registrar wrote it; -1 when it is none.
long ParseSeconds(const char* text) {
    if (!text)
        return -1;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || value < 0)
        return -1;
    return std::min(value, static_cast<long>(INT_MAX / 2));
}

// The granted expiry: the Expires header, else the smallest "expires" among
// the Contacts that carry one, else 0.
long GetExpires(osip_message_t* response) {
    osip_header_t* header = nullptr;
    if (osip_message_header_get_byname(response, "expires", 0, &header) >= 0 && header) {
        const long value = ParseSeconds(header->hvalue);
        return value < 0 ? 0 : value;
    }
    long smallest = -1;
    osip_contact_t* contact = nullptr;
    for (int i = 0; osip_message_get_contact(response, i, &contact) >= 0; ++i) {
        osip_generic_param_t* param = nullptr;
        if (osip_contact_param_get_byname(contact, const_cast<char*>("expires"), &param) < 0 || !param)
            continue;
        const long value = ParseSeconds(param->gvalue);
        if (value >= 0 && (smallest < 0 || value < smallest))
            smallest = value;
    }
    return smallest < 0 ? 0 : smallest;
}

}  // namespace

std::string CSipUserAgent::NextRegistrationCallId() {
    CMd5Digest digest;
    digest.Compute(std::to_string(registrationCounter_));
    std::string callId = digest.GetHexDigest();
    if (++registrationCounter_ > 10000)
        registrationCounter_ = 1000;
    return callId;
}

bool CSipUserAgent::IsRegisteredUser(const std::string& user) const {
    for (const SipCallRecord* reg : registrations_.InOrder())
        if (strcasecmp(reg->number.c_str(), user.c_str()) == 0)
            return true;
    return false;
}

void CSipUserAgent::SendRegister(const std::string& account, int expiry, const std::string& callId,
                                 bool withCredentials, const std::string& user,
                                 const std::string& password, int cseq, osip_message_t* challenge) {
    std::string text = sip_templates::Register(expiry != 0, withCredentials);
    if (expiry != 0) {
        CSipTextHelper::ReplaceFirst(text, "{EX_VALUE}", std::to_string(expiry));
        CSipTextHelper::ReplaceFirst(text, "{NAT_TYPE}", std::to_string(natType_));
    }
    OsipMessagePtr message = CSipStack::ParseMessage(text);
    if (!message)
        return;
    if (withCredentials && !BuildAuthorization(message.get(), challenge, user, password))
        return;
    osip_message_t* m = message.get();
    sip_edit::SetUri(m->from->url, &account, &proxyHost_, &localSipPort_);
    sip_edit::SetUri(m->to->url, &account, &proxyHost_, &proxyPort_);
    osip_via_t* via = nullptr;
    if (osip_message_get_via(m, 0, &via) >= 0 && via) {
        OsipAssign(via->host, localAddress_);
        OsipAssign(via->port, std::to_string(localSipPort_));
    }
    if (expiry != 0) {
        osip_contact_t* contact = nullptr;
        if (osip_message_get_contact(m, 0, &contact) >= 0 && contact)
            sip_edit::SetUri(contact->url, &account, &localAddress_, &proxyPort_);
    }
    sip_edit::SetCSeqNumber(m, cseq);
    sip_edit::SetCallId(m, callId, localAddress_);
    if (m->req_uri)
        OsipAssign(m->req_uri->host, proxyHost_);
    const std::string wire = sip_edit::Serialise(m);
    if (!wire.empty())
        SendToProxy(wire);
}

bool CSipUserAgent::BuildAuthorization(osip_message_t* request, osip_message_t* challenge,
                                       const std::string& user, const std::string& password) {
    const auto digest = challenge ? ReadDigestChallenge(challenge, false) : std::nullopt;
    osip_authorization_t* auth = nullptr;
    const int count = osip_list_size(&request->authorizations);
    if (!digest || count < 1 || osip_message_get_authorization(request, count - 1, &auth) < 0 || !auth)
        return false;
    const std::string uri = "sip:" + proxyHost_;
    OsipAssign(auth->username, "\"" + user + "\"");
    OsipAssign(auth->realm, digest->quotedRealm);
    OsipAssign(auth->nonce, digest->quotedNonce);
    OsipAssign(auth->uri, "\"" + uri + "\"");
    const std::string response =
        ComputeDigestResponse(user, password, digest->realm, digest->nonce, "REGISTER", uri);
    OsipAssign(auth->response, "\"" + response + "\"");
    return true;
}

void CSipUserAgent::Register(const std::string& accounts, const std::string& user,
                             const std::string& password) {
    // Old registrations first, from the last to the first in map order.
    auto old = registrations_.InOrder();
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        SipCallRecord* reg = *it;
        SendRegister(reg->number, 0, reg->callId, false, "", "", 1, nullptr);
        reg->expiry = 0;
        // Keyed by the old registration's Call-ID so that exactly this
        // record goes when the timer fires (the user id is shared by all).
        ArmTimer("", reg->callId, kUnregisterDoneSeconds, SIP_TIMER_UNREGISTER_DONE, PENDING_REGISTRATION);
    }
    if (accounts.empty())
        return;
    for (const std::string& account : SplitList(accounts)) {
        const std::string callId = NextRegistrationCallId();
        auto record = std::make_unique<SipCallRecord>(account, callId, 0, user, password, 1, 0);
        record->expiry = kRegisterExpiry;
        SendRegister(account, kRegisterExpiry, callId, false, "", "", 1, nullptr);
        ArmTimer("", callId, kRegisterRetrySeconds, SIP_TIMER_REGISTER_RETRY, PENDING_REGISTRATION);
        registrations_.Insert(std::move(record));
    }
}

void CSipUserAgent::OnRegisterChallenge(osip_message_t* response) {
    SipCallRecord* reg = registrations_.Find(sip_edit::CallIdNumber(response));
    if (!reg)
        return;
    SendRegister(reg->number, reg->expiry, reg->callId, true, reg->user, reg->password, reg->cseq + 1,
                 response);
}

void CSipUserAgent::OnRegistered(const std::string& callId, osip_message_t* response) {
    SipCallRecord* reg = registrations_.Find(callId);
    if (!reg)
        return;
    reg->state = CALL_STATE_CLOSING;
    reg->authFailureReported = false;
    if (reg->expiry > 0) {
        const long granted = GetExpires(response);
        ArmTimer("", callId, static_cast<int>(granted * 9 / 10), SIP_TIMER_REGISTER_REFRESH,
                 PENDING_REGISTRATION);
    }
}

void CSipUserAgent::OnRegisterRetry(const SipQueueItem& timer) {
    SipCallRecord* reg = registrations_.Find(timer.callId.value_or(""));
    if (!reg || reg->state != CALL_STATE_NEW)
        return;
    SendRegister(reg->number, kRegisterExpiry, reg->callId, false, "", "", 1, nullptr);
    ArmTimer("", reg->callId, kRegisterRetrySeconds, SIP_TIMER_REGISTER_RETRY, PENDING_REGISTRATION);
}

void CSipUserAgent::OnRegisterRefresh(const SipQueueItem& timer) {
    SipCallRecord* reg = registrations_.Find(timer.callId.value_or(""));
    if (!reg)
        return;
    SendRegister(reg->number, kRegisterExpiry, reg->callId, false, "", "", 1, nullptr);
    ArmTimer("", reg->callId, kRegisterRetrySeconds, SIP_TIMER_REGISTER_RETRY, PENDING_REGISTRATION);
    reg->state = CALL_STATE_NEW;
}

void CSipUserAgent::OnUnregisterDone(const SipQueueItem& timer) {
    registrations_.Remove(timer.callId.value_or(""));
}

void CSipUserAgent::UnregisterAll() {
    auto all = registrations_.InOrder();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        SipCallRecord* reg = *it;
        SendRegister(reg->number, 0, reg->callId, false, "", "", 1, nullptr);
        reg->expiry = 0;
        ArmTimer("", reg->callId, kUnregisterRetrySeconds, SIP_TIMER_REGISTER_RETRY, PENDING_REGISTRATION);
    }
}
