// Owning handles for libosip2 objects, and the one way the engine stores a
// text into an osip-owned field.
//
// House rules for every edit of a parsed message (any thread that owns the
// message may apply them; a message is used by one thread at a time):
// - every text handed to osip is an osip copy (OsipAssign does this);
// - the old value is freed before a new one is stored (osip setters such as
//   osip_uri_set_host do not free it; OsipAssign does);
// - a message is serialised through CSipStack::Serialize, which forces osip
//   to rebuild its cached text after direct edits.
#pragma once

#include <memory>
#include <string_view>

#include <osipparser2/osip_message.h>
#include <osipparser2/osip_port.h>
#include <osipparser2/sdp_message.h>

struct OsipMessageFree {
    void operator()(osip_message_t* message) const { osip_message_free(message); }
};
// A parsed or built message; the holder owns it.
using OsipMessagePtr = std::unique_ptr<osip_message_t, OsipMessageFree>;

struct SdpMessageFree {
    void operator()(sdp_message_t* sdp) const { sdp_message_free(sdp); }
};
using SdpMessagePtr = std::unique_ptr<sdp_message_t, SdpMessageFree>;

struct OsipStringFree {
    void operator()(char* text) const { osip_free(text); }
};
// A text that osip allocated (the *_to_str functions).
using OsipStringPtr = std::unique_ptr<char, OsipStringFree>;

// Frees the field's old text and stores an osip copy of the value. Returns
// false (field unchanged) when the copy cannot be made.
bool OsipAssign(char*& field, std::string_view value);
