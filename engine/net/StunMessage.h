// STUN (RFC 3489) messages: the binding request this client sends and the
// tolerant parser for whatever comes back.
//
// The parser never reads outside the datagram it is given. It keeps every
// attribute it read before a malformed one, because real servers append
// attributes this client does not know; callers therefore look at the
// fields they need rather than at the return value alone. Diagnostics go to
// the stream given (standard error by default); nothing else is reported.
//
// Pure functions on caller-owned data: any thread may call them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

constexpr std::uint16_t STUN_BINDING_REQUEST = 0x0001;
constexpr std::uint16_t STUN_BINDING_RESPONSE = 0x0101;
constexpr std::size_t STUN_HEADER_SIZE = 20;
// Header plus one CHANGE-REQUEST attribute: every request is this long.
constexpr std::size_t STUN_REQUEST_SIZE = 28;

// CHANGE-REQUEST flags.
constexpr std::uint32_t STUN_CHANGE_IP = 4;
constexpr std::uint32_t STUN_CHANGE_PORT = 2;

using StunTransactionId = std::array<std::uint8_t, 16>;

// An IPv4 transport address, host order.
struct StunAddress {
    bool present = false;
    std::uint8_t family = 0;
    std::uint16_t port = 0;
    std::uint32_t address = 0;
};

struct StunText {
    bool present = false;
    std::string value;
};

struct StunErrorCode {
    bool present = false;
    std::uint8_t errorClass = 0;
    std::uint8_t number = 0;
    std::string reason;
};

struct StunMessage {
    std::uint16_t type = 0;
    std::uint16_t length = 0;
    StunTransactionId id{};

    StunAddress mappedAddress;
    StunAddress responseAddress;
    bool hasChangeRequest = false;
    std::uint32_t changeRequest = 0;
    StunAddress sourceAddress;
    StunAddress changedAddress;
    StunText username;
    StunText password;
    bool hasMessageIntegrity = false;
    std::array<std::uint8_t, 20> messageIntegrity{};
    StunErrorCode errorCode;
    bool hasUnknownAttributes = false;
    std::vector<std::uint16_t> unknownAttributes;
    StunAddress reflectedFrom;
    bool xorOnly = false;
    StunAddress xorMappedAddress;
    StunText serverName;
    StunAddress secondaryAddress;
};

// Clears `out`, then reads `data`. Returns true only when the whole message
// was valid; a datagram of at least 20 bytes leaves its header in `out`
// whatever the result, and attributes read before a fault stay in `out`.
bool ParseStunMessage(const std::uint8_t* data, std::size_t length, StunMessage& out);
bool ParseStunMessage(const std::uint8_t* data, std::size_t length, StunMessage& out,
                      std::ostream& diagnostics);

// A binding request with one CHANGE-REQUEST attribute carrying `changeFlags`.
StunMessage BuildBindingRequest(const StunTransactionId& id, std::uint32_t changeFlags);

// Writes the 28-byte form of a request built by BuildBindingRequest.
std::array<std::uint8_t, STUN_REQUEST_SIZE> EncodeStunMessage(const StunMessage& request);
