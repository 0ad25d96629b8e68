#include "engine/sip/SipDigest.h"

#include "engine/sip/Md5Digest.h"
#include "engine/sip/OsipPtr.h"
#include "engine/sip/SipRandom.h"

#include <osipparser2/osip_message.h>
#include <osipparser2/osip_parser.h>
#include <strings.h>

namespace {

// Every answer uses a nonce once: the first (and only) use.
constexpr const char* kNonceCount = "00000001";
constexpr std::size_t kCnonceBytes = 8;

std::string Md5Hex(const std::string& text) {
    CMd5Digest digest;
    digest.Compute(std::string_view(text));
    return digest.GetHexDigest();
}

// A quoted-string value without its quotes; nothing when it is not quoted or
// holds nothing between them.
std::optional<std::string> Unquote(const char* value) {
    if (!value)
        return std::nullopt;
    std::string text(value);
    if (text.size() < 3 || text.front() != '"' || text.back() != '"')
        return std::nullopt;
    return text.substr(1, text.size() - 2);
}

std::string Bare(const char* value) {
    if (!value)
        return {};
    std::string text(value);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

// True when the comma-separated list names the token (case-insensitive).
bool ListHas(const std::string& list, const char* token) {
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string item = list.substr(start, end - start);
        const auto first = item.find_first_not_of(" \t");
        const auto last = item.find_last_not_of(" \t");
        item = first == std::string::npos ? "" : item.substr(first, last - first + 1);
        if (strcasecmp(item.c_str(), token) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

std::string ComputeDigestResponse(const std::string& user, const std::string& password,
                                  const std::string& realm, const std::string& nonce,
                                  const std::string& method, const std::string& uri) {
    const std::string ha1 = Md5Hex(user + ":" + realm + ":" + password);
    const std::string ha2 = Md5Hex(method + ":" + uri);
    return Md5Hex(ha1 + ":" + nonce + ":" + ha2);
}

std::string ComputeDigestResponse(const std::string& user, const std::string& password,
                                  const std::string& realm, const std::string& nonce,
                                  const std::string& method, const std::string& uri,
                                  const std::string& nonceCount, const std::string& cnonce,
                                  const std::string& qop) {
    const std::string ha1 = Md5Hex(user + ":" + realm + ":" + password);
    const std::string ha2 = Md5Hex(method + ":" + uri);
    return Md5Hex(ha1 + ":" + nonce + ":" + nonceCount + ":" + cnonce + ":" + qop + ":" + ha2);
}

std::optional<DigestChallenge> ReadDigestChallenge(osip_message_t* response, bool proxy) {
    for (int i = 0;; ++i) {
        osip_www_authenticate_t* header = nullptr;
        const int found = proxy ? osip_message_get_proxy_authenticate(response, i, &header)
                                : osip_message_get_www_authenticate(response, i, &header);
        if (found < 0 || !header)
            return std::nullopt;
        if (!header->auth_type || strcasecmp(header->auth_type, "Digest") != 0)
            continue;
        if (header->algorithm && strcasecmp(Bare(header->algorithm).c_str(), "MD5") != 0)
            continue;
        auto realm = Unquote(header->realm);
        auto nonce = Unquote(header->nonce);
        if (!realm || !nonce)
            continue;
        DigestChallenge challenge;
        challenge.quotedRealm = header->realm;
        challenge.quotedNonce = header->nonce;
        challenge.realm = *realm;
        challenge.nonce = *nonce;
        if (header->opaque)
            challenge.opaque = header->opaque;
        challenge.qopAuth = ListHas(Bare(header->qop_options), "auth");
        challenge.stale = strcasecmp(Bare(header->stale).c_str(), "true") == 0;
        return challenge;
    }
}

void AnswerDigestChallenge(osip_authorization_t* header, const DigestChallenge& challenge,
                           const std::string& user, const std::string& password,
                           const std::string& method, const std::string& uri) {
    OsipAssign(header->username, "\"" + user + "\"");
    OsipAssign(header->realm, challenge.quotedRealm);
    OsipAssign(header->nonce, challenge.quotedNonce);
    OsipAssign(header->uri, "\"" + uri + "\"");
    std::string response;
    if (challenge.qopAuth) {
        const std::string cnonce = RandomHex(kCnonceBytes);
        response = ComputeDigestResponse(user, password, challenge.realm, challenge.nonce, method,
                                         uri, kNonceCount, cnonce, "auth");
        OsipAssign(header->cnonce, "\"" + cnonce + "\"");
        OsipAssign(header->message_qop, "auth");
        OsipAssign(header->nonce_count, kNonceCount);
    } else {
        response =
            ComputeDigestResponse(user, password, challenge.realm, challenge.nonce, method, uri);
    }
    OsipAssign(header->response, "\"" + response + "\"");
    if (!challenge.opaque.empty())
        OsipAssign(header->opaque, challenge.opaque);
}
