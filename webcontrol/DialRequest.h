// The dial request: the number, its bytes without a terminator, as one
// datagram on the dialer's Unix dial-request socket
// (platform::DialRequestSocketPath()). The kernel tells the dialer which
// user sent it, so no port of the user's changes hands on the way, as it
// could with a UDP source port another user had used before.
//
// Sending never waits: with no dialer receiving, or its socket's queue
// full, the number is dropped. Thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t kDialRequestMaxBytes = 199;

// The datagram for a number: the number cut to kDialRequestMaxBytes, or
// nullopt when it holds anything but dial characters ('0'-'9', '*', '#').
std::optional<std::string> DialRequestText(std::string_view number);

// Sends the text to the socket at `path`, whose folder must be this user's
// alone (platform::DialRequestFolder). False when no datagram went out.
bool SendDialRequest(std::string_view text, const std::string& path);
