// A bounded check of an SDP body's line structure, and the form in which the
// body is handed to libosip2's SDP parser. That parser walks the text with
// strchr and trusts its own idea of where a line ends: a bare carriage
// return, a line without "x=", a control byte, or a media line without
// payload types ended by a lone LF sends it past the end of the buffer.
//
// A body passes when it is made of lines "<letter>=<value>", each ended by
// LF or CRLF, with no control byte but tab inside a value, opens with "v="
// and is no longer than SDP_GUARD_MAX_LENGTH; blank lines may only close it.
// The parser then gets the same lines, each ended by CRLF, without the
// closing blank lines: the shape it reads safely.
//
// Pure functions; any thread may call them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The longest body checked; a datagram never carries more.
constexpr std::size_t SDP_GUARD_MAX_LENGTH = 4096;

// True when `body` has the line structure above.
bool SdpBodyIsWellFormed(std::string_view body);

// The body's lines, each ended by CRLF, when it is well formed; else none.
std::optional<std::string> SdpBodyForParser(std::string_view body);
