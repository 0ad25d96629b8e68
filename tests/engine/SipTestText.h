// Helpers for the SIP layer tests: wire text from readable lines, and the
// parsed value of a header as osip writes it.
#pragma once

#include "engine/sip/SipStack.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace siptest {

// Joins lines with CR LF and ends the header block with an empty line; the
// body, if any, follows as given.
inline std::string Wire(std::initializer_list<std::string_view> headers,
                        std::string_view body = {}) {
    std::string text;
    for (std::string_view line : headers) {
        text.append(line).append("\r\n");
    }
    text.append("\r\n").append(body);
    return text;
}

inline std::string Str(const char* text) {
    return text ? std::string(text) : std::string("<none>");
}

// The text of a header through its osip *_to_str function, "<none>" when
// absent.
template <typename Header>
std::string HeaderText(const Header* header, int (*toStr)(const Header*, char**)) {
    if (!header) {
        return "<none>";
    }
    char* text = nullptr;
    if (toStr(header, &text) != 0 || !text) {
        return "<unwritable>";
    }
    OsipStringPtr owned(text);
    return text;
}

// Every entry of a From-shaped list (Route, Record-Route, Contact), joined by " | ".
inline std::string FromList(const osip_list_t& list) {
    std::string out;
    for (int i = 0; i < osip_list_size(&list); ++i) {
        if (i) {
            out += " | ";
        }
        out +=
            HeaderText(static_cast<const osip_from_t*>(osip_list_get(&list, i)), &osip_from_to_str);
    }
    return out;
}

inline std::string ViaList(const osip_message_t& m) {
    std::string out;
    for (int i = 0; i < osip_list_size(&m.vias); ++i) {
        if (i) {
            out += " | ";
        }
        out +=
            HeaderText(static_cast<const osip_via_t*>(osip_list_get(&m.vias, i)), &osip_via_to_str);
    }
    return out;
}

inline std::string UriText(const osip_uri_t* uri) {
    return HeaderText(uri, &osip_uri_to_str);
}

} // namespace siptest
