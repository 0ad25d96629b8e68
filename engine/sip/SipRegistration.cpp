// Registration of the subscriber's accounts: REGISTER from the templates,
// the registrar's answers (digest challenges, the granted expiry, refusals),
// refresh at 0.9 of the granted expiry, retries and un-REGISTER.
#include "engine/sip/SipRegistration.h"

#include "engine/sip/SipDigest.h"
#include "engine/sip/SipMessageEdit.h"
#include "engine/sip/SipMethodMap.h"
#include "engine/sip/SipRandom.h"
#include "engine/sip/SipTemplates.h"
#include "engine/sip/SipUserAgent.h"
#include "platform/SupportLog.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <strings.h>

#include <osipparser2/osip_parser.h>

namespace {

constexpr int kRegisterExpiry = 300;
// Random bytes of a registration Call-ID (32 hex digits, as the provider's
// Call-IDs have).
constexpr std::size_t kCallIdBytes = 16;
constexpr int kDefaultSipPort = 5060;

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

} // namespace

bool CSipUserAgent::IsOwnContact(const osip_contact_t* contact, const std::string& account) const {
    const osip_uri_t* uri = contact ? contact->url : nullptr;
    if (!uri || !uri->username || !uri->host || account != uri->username ||
        strcasecmp(uri->host, localAddress_.c_str()) != 0)
        return false;
    const int port = uri->port ? std::atoi(uri->port) : kDefaultSipPort;
    return port == localSipPort_;
}

long CSipUserAgent::GetExpires(osip_message_t* response, const SipRegistration& reg) const {
    // Our own binding's expires wins; other devices' bindings say nothing
    // about ours.
    osip_contact_t* contact = nullptr;
    for (int i = 0; osip_message_get_contact(response, i, &contact) >= 0; ++i) {
        osip_generic_param_t* param = nullptr;
        if (!IsOwnContact(contact, reg.account) ||
            osip_contact_param_get_byname(contact, const_cast<char*>("expires"), &param) < 0 ||
            !param)
            continue;
        const long value = ParseSeconds(param->gvalue);
        if (value >= 0)
            return value;
    }
    osip_header_t* header = nullptr;
    if (osip_message_header_get_byname(response, "expires", 0, &header) >= 0 && header) {
        const long value = ParseSeconds(header->hvalue);
        if (value >= 0)
            return value;
    }
    return reg.expiry;
}

bool CSipUserAgent::IsRegisteredUser(const std::string& user) const {
    for (const SipRegistration* reg : registrations_.InOrder())
        if (strcasecmp(reg->account.c_str(), user.c_str()) == 0)
            return true;
    return false;
}

void CSipUserAgent::SendRegister(SipRegistration& reg, int expiry,
                                 const DigestChallenge* challenge) {
    std::string text = sip_templates::Register(expiry != 0, challenge != nullptr);
    if (expiry != 0) {
        CSipTextHelper::ReplaceFirst(text, "{EX_VALUE}", std::to_string(expiry));
        CSipTextHelper::ReplaceFirst(text, "{NAT_TYPE}", std::to_string(natType_));
    }
    OsipMessagePtr message = CSipStack::ParseMessage(text);
    if (!message)
        return;
    osip_message_t* m = message.get();
    if (challenge) {
        osip_authorization_t* auth = nullptr;
        const int count = osip_list_size(&m->authorizations);
        if (count < 1 || osip_message_get_authorization(m, count - 1, &auth) < 0 || !auth)
            return;
        AnswerDigestChallenge(auth, *challenge, reg.user, reg.password, "REGISTER",
                              "sip:" + proxyHost_);
    }
    sip_edit::SetUri(m->from->url, &reg.account, &proxyHost_, &localSipPort_);
    sip_edit::SetUri(m->to->url, &reg.account, &proxyHost_, &proxyPort_);
    osip_via_t* via = nullptr;
    if (osip_message_get_via(m, 0, &via) >= 0 && via) {
        OsipAssign(via->host, localAddress_);
        OsipAssign(via->port, std::to_string(localSipPort_));
        osip_via_set_branch(via, osip_strdup(("z9hG4bK" + RandomHex(kTagBytes)).c_str()));
    }
    if (expiry != 0) {
        osip_contact_t* contact = nullptr;
        if (osip_message_get_contact(m, 0, &contact) >= 0 && contact)
            sip_edit::SetUri(contact->url, &reg.account, &localAddress_, &localSipPort_);
    }
    osip_message_set_max_forwards(m, "70");
    // "Contact: *" removes every binding only with a zero Expires
    // (RFC 3261 10.2.2); a registrar refuses it without one.
    if (expiry == 0)
        osip_message_set_expires(m, "0");
    // Every REGISTER of a registration numbers one up (RFC 3261 10.2).
    sip_edit::SetCSeqNumber(m, ++reg.cseq);
    sip_edit::SetCallId(m, reg.callId, localAddress_);
    if (m->req_uri)
        OsipAssign(m->req_uri->host, proxyHost_);
    reg.credentialsSent = challenge != nullptr;
    if (!challenge)
        reg.staleAnswered = false;
    const std::string wire = sip_edit::Serialise(m);
    if (!wire.empty())
        SendToProxy(wire);
}

void CSipUserAgent::Register(const std::string& accounts, const std::string& user,
                             const std::string& password) {
    // Old registrations first, from the last to the first in map order.
    auto old = registrations_.InOrder();
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        SipRegistration* reg = *it;
        SendRegister(*reg, 0, nullptr);
        reg->expiry = 0;
        // Keyed by the old registration's Call-ID so that exactly this
        // record goes when the timer fires (the user id is shared by all).
        ArmTimer("", reg->callId, kUnregisterDoneSeconds, SIP_TIMER_UNREGISTER_DONE,
                 PENDING_REGISTRATION);
    }
    if (accounts.empty())
        return;
    for (const std::string& account : SplitList(accounts)) {
        auto record = std::make_unique<SipRegistration>();
        record->callId = RandomHex(kCallIdBytes);
        record->account = account;
        record->user = user;
        record->password = password;
        record->expiry = kRegisterExpiry;
        SipRegistration* reg = registrations_.Insert(std::move(record));
        SendRegister(*reg, kRegisterExpiry, nullptr);
        ArmTimer("", reg->callId, kRegisterRetrySeconds, SIP_TIMER_REGISTER_RETRY,
                 PENDING_REGISTRATION);
    }
}

void CSipUserAgent::OnRegisterResponse(osip_message_t* response, int status) {
    SipRegistration* reg = registrations_.Find(sip_edit::CallIdNumber(response));
    if (!reg || status < 200)
        return;
    if (status < 300) {
        OnRegistered(*reg, response);
        return;
    }
    if (status == 401) {
        // A first challenge, or a stale nonce once, is answered; a challenge
        // to our credentials is a refusal.
        const auto challenge = ReadDigestChallenge(response, false);
        if (challenge && (!reg->credentialsSent || (challenge->stale && !reg->staleAnswered))) {
            const bool stale = reg->credentialsSent;
            SendRegister(*reg, reg->expiry, &*challenge);
            reg->staleAnswered = stale;
            return;
        }
        if (!reg->credentialsSent)
            return; // nothing to answer with; the retries go on
    } else if (status == 407 && !reg->credentialsSent) {
        return; // only a registrar's challenge is answered; the retries go on
    }
    // Reported once (and not while a call is up, where the window would end
    // it); the registration stays unconfirmed, so its retries go on.
    if (reg->failureReported)
        return;
    reg->failureReported = true;
    reg->registered = false;
    platform::SupportLog("registration refused: SIP status %d", status);
    if (!callActive_)
        PostEvent(status);
}

void CSipUserAgent::OnRegistered(SipRegistration& reg, osip_message_t* response) {
    reg.state = RegistrationState::Confirmed;
    reg.failureReported = false;
    if (reg.expiry == 0) {
        if (reg.registered)
            platform::SupportLog("unregistered: SIP status %d", response->status_code);
        reg.registered = false;
        return;
    }
    const long granted = GetExpires(response, reg);
    if (!reg.registered)
        platform::SupportLog("registered: SIP status %d, for %ld s", response->status_code,
                             granted);
    reg.registered = true;
    ArmTimer("", reg.callId, static_cast<int>(granted * 9 / 10), SIP_TIMER_REGISTER_REFRESH,
             PENDING_REGISTRATION);
}

void CSipUserAgent::OnRegisterRetry(const SipQueueItem& timer) {
    SipRegistration* reg = registrations_.Find(timer.callId.value_or(""));
    if (!reg || reg->state != RegistrationState::Sent)
        return;
    if (reg->registered) {
        platform::SupportLog("registration lapsed: no answer to its refresh; retrying");
        reg->registered = false;
    }
    SendRegister(*reg, kRegisterExpiry, nullptr);
    ArmTimer("", reg->callId, kRegisterRetrySeconds, SIP_TIMER_REGISTER_RETRY,
             PENDING_REGISTRATION);
}

void CSipUserAgent::OnRegisterRefresh(const SipQueueItem& timer) {
    SipRegistration* reg = registrations_.Find(timer.callId.value_or(""));
    if (!reg)
        return;
    SendRegister(*reg, kRegisterExpiry, nullptr);
    ArmTimer("", reg->callId, kRegisterRetrySeconds, SIP_TIMER_REGISTER_RETRY,
             PENDING_REGISTRATION);
    reg->state = RegistrationState::Sent;
}

void CSipUserAgent::OnUnregisterDone(const SipQueueItem& timer) {
    registrations_.Remove(timer.callId.value_or(""));
}

void CSipUserAgent::UnregisterAll() {
    auto all = registrations_.InOrder();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        SipRegistration* reg = *it;
        SendRegister(*reg, 0, nullptr);
        reg->expiry = 0;
        ArmTimer("", reg->callId, kUnregisterRetrySeconds, SIP_TIMER_REGISTER_RETRY,
                 PENDING_REGISTRATION);
    }
}
