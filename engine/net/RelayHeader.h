// The framing between the relay socket and the relay server.
//
// Towards the server every datagram gets a header naming its local source
// (always 127.0.0.1 and the port it came from) and its real destination:
//   RELAY_HEADER_BINARY, 13 bytes: 1, source address (4), source port (2,
//     big-endian), destination address (4), destination port (2, big-endian);
//   RELAY_HEADER_TEXT, 40 characters: source address, source port,
//     destination host, destination port, each left-justified and padded
//     with blanks to 15, 5, 15 and 5 characters, no terminator.
// From the server a datagram carries a header whose only field read is the
// local port to deliver the payload to: bytes 5-6 (big-endian) of a 7-byte
// binary header, or characters 15-19 (a decimal number, blanks after it
// allowed) of a 20-character text header.
//
// Pure functions with bounds checks on every length; any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum RelayHeaderFormat : int {
    RELAY_HEADER_TEXT = 0,
    RELAY_HEADER_BINARY = 1,
};

constexpr std::size_t RELAY_TEXT_HEADER_SIZE = 40;
constexpr std::size_t RELAY_BINARY_HEADER_SIZE = 13;
constexpr std::size_t RELAY_TEXT_INBOUND_HEADER_SIZE = 20;
constexpr std::size_t RELAY_BINARY_INBOUND_HEADER_SIZE = 7;
// The relay server's datagrams shorter than this are dropped, whatever the
// format.
constexpr std::size_t RELAY_INBOUND_MIN_LENGTH = 26;

// Writes header and payload into `out`. False (and `out` untouched) when the
// destination cannot be framed: the binary header needs a dotted IPv4
// address, the text header a host of 1 to 15 characters without blanks.
bool WrapForRelay(RelayHeaderFormat format, std::uint16_t sourcePort,
                  const std::string& destinationHost, std::uint16_t destinationPort,
                  const std::uint8_t* payload, std::size_t length, std::vector<std::uint8_t>& out);

// Reads a datagram from the relay server. On success `port` is the local
// port to deliver to (1-65535) and the payload starts at `payloadOffset`.
// False for a datagram under RELAY_INBOUND_MIN_LENGTH or without a usable port.
bool UnwrapFromRelay(RelayHeaderFormat format, const std::uint8_t* data, std::size_t length,
                     std::uint16_t& port, std::size_t& payloadOffset);
