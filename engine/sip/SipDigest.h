// Digest authentication for REGISTER (401) and INVITE (407): RFC 2617
// without qop, as the provider's registrar expects.
#pragma once

#include <optional>
#include <string>

struct osip_message;
typedef struct osip_message osip_message_t;

// MD5 hex (32 lower-case digits) of user:realm:password, method:uri and
// HA1:nonce:HA2.
std::string ComputeDigestResponse(const std::string& user, const std::string& password,
                                  const std::string& realm, const std::string& nonce,
                                  const std::string& method, const std::string& uri);

// The realm and nonce of a challenge, as the parser keeps them (quoted) and
// without their quotes.
struct DigestChallenge {
    std::string quotedRealm;
    std::string quotedNonce;
    std::string realm;
    std::string nonce;
};

// The first WWW-Authenticate (proxy false) or Proxy-Authenticate (proxy true)
// of a response, when it is a Digest challenge with a quoted, non-empty realm
// and nonce; otherwise nothing (no answer can be computed).
std::optional<DigestChallenge> ReadDigestChallenge(osip_message_t* response, bool proxy);
