#include "engine/sip/SipDigest.h"

#include "engine/sip/Md5Digest.h"

#include <osipparser2/osip_message.h>
#include <osipparser2/osip_parser.h>
#include <strings.h>

namespace {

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

}  // namespace

std::string ComputeDigestResponse(const std::string& user, const std::string& password,
                                  const std::string& realm, const std::string& nonce,
                                  const std::string& method, const std::string& uri) {
    const std::string ha1 = Md5Hex(user + ":" + realm + ":" + password);
    const std::string ha2 = Md5Hex(method + ":" + uri);
    return Md5Hex(ha1 + ":" + nonce + ":" + ha2);
}

std::optional<DigestChallenge> ReadDigestChallenge(osip_message_t* response, bool proxy) {
    osip_www_authenticate_t* header = nullptr;
    const int found = proxy ? osip_message_get_proxy_authenticate(response, 0, &header)
                            : osip_message_get_www_authenticate(response, 0, &header);
    if (found < 0 || !header || !header->auth_type || strcasecmp(header->auth_type, "Digest") != 0)
        return std::nullopt;
    auto realm = Unquote(header->realm);
    auto nonce = Unquote(header->nonce);
    if (!realm || !nonce)
        return std::nullopt;
    return DigestChallenge{header->realm, header->nonce, *realm, *nonce};
}
