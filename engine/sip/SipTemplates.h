// The fixed message templates of the user agent. The digit and "x" runs are
// placeholders that only make a template parse; the agent replaces them all
// through the parser, except the Authorization's algorithm.
#pragma once

#include <string>

namespace sip_templates {

// REGISTER: expiry 0 or not, with credentials or not.
const std::string& Register(bool withExpiry, bool withCredentials);
// INVITE: the first one, or the one sent again with credentials after a 407.
const std::string& Invite(bool withCredentials);
// SDP body with {RTP_IP} (twice), {RTP_PORT}, {CODEC_LIST} and {PTIME}.
const std::string& Sdp();

}  // namespace sip_templates
