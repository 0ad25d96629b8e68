// Digest authentication for REGISTER and INVITE (RFC 2617 as SIP uses it):
// without qop exactly as the provider's registrar expects, with qop "auth"
// for a server that offers it.
#pragma once

#include <optional>
#include <string>

struct osip_message;
typedef struct osip_message osip_message_t;
struct osip_authorization;
typedef struct osip_authorization osip_authorization_t;

// MD5 hex (32 lower-case digits) of user:realm:password, method:uri and
// HA1:nonce:HA2.
std::string ComputeDigestResponse(const std::string& user, const std::string& password,
                                  const std::string& realm, const std::string& nonce,
                                  const std::string& method, const std::string& uri);
// The same with qop: HA1:nonce:nc:cnonce:qop:HA2.
std::string ComputeDigestResponse(const std::string& user, const std::string& password,
                                  const std::string& realm, const std::string& nonce,
                                  const std::string& method, const std::string& uri,
                                  const std::string& nonceCount, const std::string& cnonce,
                                  const std::string& qop);

// One Digest challenge: realm and nonce as the parser keeps them (quoted)
// and without their quotes, the opaque to echo (as kept, may be empty),
// whether it offers qop "auth", and whether it says the last nonce was stale.
struct DigestChallenge {
    std::string quotedRealm;
    std::string quotedNonce;
    std::string realm;
    std::string nonce;
    std::string opaque;
    bool qopAuth = false;
    bool stale = false;
};

// The first MD5 Digest challenge (no algorithm, or MD5) among the
// response's WWW-Authenticate (proxy false) or Proxy-Authenticate (proxy
// true) headers whose realm and nonce are quoted and not empty; otherwise
// nothing (no answer can be computed).
std::optional<DigestChallenge> ReadDigestChallenge(osip_message_t* response, bool proxy);

// Writes the answer into an Authorization or Proxy-Authorization header:
// username, realm, nonce and uri, the response for the method and URI, the
// opaque when the challenge has one, and with qop "auth" also qop, nc and a
// fresh cnonce. The header's algorithm stays as it is.
void AnswerDigestChallenge(osip_authorization_t* header, const DigestChallenge& challenge,
                           const std::string& user, const std::string& password,
                           const std::string& method, const std::string& uri);
