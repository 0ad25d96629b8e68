// The user agent's direct edits of parsed messages and small readers that
// never fail. Every edit follows the house rules of OsipPtr.h (osip copies,
// old values freed); serialise through CSipStack::Serialize afterwards.
#pragma once

#include "engine/sip/OsipPtr.h"

#include <string>

namespace sip_edit {

// Sets the parts of a URI that are given (an empty user removes the user
// part); null pointers leave a part as it is.
void SetUri(osip_uri_t* uri, const std::string* user, const std::string* host, const int* port);
void SetCallId(osip_message_t* message, const std::string& number, const std::string& host);
void SetCSeqNumber(osip_message_t* message, int number);
// Replaces every body by the text and sets Content-Length to its length.
bool ReplaceBody(osip_message_t* message, const std::string& text);
// The text of the first body, or "" without one.
std::string FirstBody(osip_message_t* message);

// Readers: "" or 0 for a missing part.
std::string CallIdNumber(const osip_message_t* message);
std::string CSeqMethod(const osip_message_t* message);
int CSeqNumber(const osip_message_t* message);
std::string ToUser(const osip_message_t* message);

// The message as text, "" when it cannot be serialised.
std::string Serialise(osip_message_t* message);

}  // namespace sip_edit
