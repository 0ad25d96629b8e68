// The dial request datagram: the number as one UDP datagram from
// 127.0.0.1:DIAL_REQUEST_SOURCE_PORT to 127.0.0.1:DIAL_REQUEST_PORT, its
// bytes without a terminator.
//
// The dialer accepts a dial request only while the sending socket is still
// open (it looks the socket's owner up by its port), so the socket is not
// closed at once: it is kept, bound to the source port, for
// kDialSocketLingerMs after the last datagram and then closed by a small
// closer thread. Sending never waits. A datagram sent while the socket is
// kept leaves from the same socket. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::uint16_t DIAL_REQUEST_SOURCE_PORT = 65001;
inline constexpr std::uint16_t DIAL_REQUEST_DESTINATION_PORT = 65123;
inline constexpr std::size_t kDialRequestMaxBytes = 199;
inline constexpr int kDialSocketLingerMs = 1000;

// The datagram for a number: the number cut to kDialRequestMaxBytes, or
// nullopt when it holds anything but dial characters ('0'-'9', '*', '#').
std::optional<std::string> DialRequestText(std::string_view number);

// Sends the text. False when no datagram went out. When the source port is
// taken by another socket, the datagram leaves from a port the system
// picks (which the dialer does not take as a dial request).
bool SendDialRequest(std::string_view text);
