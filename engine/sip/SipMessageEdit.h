// The user agent's direct edits of parsed messages and small readers that
// never fail. Every edit follows the house rules of OsipPtr.h (osip copies,
// old values freed); serialise through CSipStack::Serialize afterwards.
#pragma once

#include "engine/sip/OsipPtr.h"

#include <string>
#include <vector>

namespace sip_edit {

// Sets the parts of a URI that are given (an empty user removes the user
// part); null pointers leave a part as it is.
void SetUri(osip_uri_t* uri, const std::string* user, const std::string* host, const int* port);
void SetCallId(osip_message_t* message, const std::string& number, const std::string& host);
void SetCSeqNumber(osip_message_t* message, int number);
// Replaces every body by the text and sets Content-Length to its length.
bool ReplaceBody(osip_message_t* message, const std::string& text);
// Replaces every body by an SDP text typed application/sdp.
bool ReplaceBodyWithSdp(osip_message_t* message, const std::string& sdp);
// Sets the Request-URI from its text; false (unchanged) when it does not parse.
bool SetRequestUri(osip_message_t* message, const std::string& uri);
// The text of the first body, or "" without one.
std::string FirstBody(osip_message_t* message);

// Sets the "branch" of the top Via; sets the To's "tag" when it has none.
void SetTopBranch(osip_message_t* message, const std::string& branch);
// Sets the host and port of the top Via.
void SetTopViaAddress(osip_message_t* message, const std::string& host, int port);
void SetToTag(osip_message_t* message, const std::string& tag);

// Readers: "" or 0 for a missing part.
std::string TopBranch(const osip_message_t* message);
std::string FromTag(const osip_message_t* message);
std::string ToTag(const osip_message_t* message);
// The URI of the first Contact, as text.
std::string ContactUri(const osip_message_t* message);
// The Record-Route headers as text, in order or reversed.
std::vector<std::string> RecordRoutes(const osip_message_t* message, bool reversed);
std::string CallIdNumber(const osip_message_t* message);
std::string CSeqMethod(const osip_message_t* message);
int CSeqNumber(const osip_message_t* message);
std::string ToUser(const osip_message_t* message);

// The message as text, "" when it cannot be serialised.
std::string Serialise(osip_message_t* message);

} // namespace sip_edit
