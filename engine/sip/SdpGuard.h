// A bounded check of an SDP body's line structure, run before the body is
// handed to libosip2's SDP parser. That parser walks the text with strchr
// and trusts its own idea of where a line ends: a bare carriage return, a
// line without "x=" or a control byte can send it past the end of the
// buffer. A body that passes here is made of lines "<letter>=<value>", each
// ended by LF or CRLF, with no control bytes inside a value: the shape the
// parser reads safely.
//
// Pure function; any thread may call it.
#pragma once

#include <cstddef>
#include <string_view>

// The longest body checked; a datagram never carries more.
constexpr std::size_t SDP_GUARD_MAX_LENGTH = 4096;

// True when `body` has the line structure above, begins with "v=" and is no
// longer than SDP_GUARD_MAX_LENGTH.
bool SdpBodyIsWellFormed(std::string_view body);
