#include "engine/net/RelayHeader.h"

#include <arpa/inet.h>

#include <cstdio>

namespace {

constexpr char kLocalSource[] = "127.0.0.1";
constexpr std::size_t kTextHostWidth = 15;
constexpr std::size_t kTextPortWidth = 5;

void AppendPadded(std::vector<std::uint8_t>& out, const std::string& text, std::size_t width) {
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), width - text.size(), ' ');
}

void AppendU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void AppendIpv4(std::vector<std::uint8_t>& out, const in_addr& a) {
    const auto* bytes =
        reinterpret_cast<const std::uint8_t*>(&a.s_addr); // network order = text order
    out.insert(out.end(), bytes, bytes + 4);
}

bool UsableTextHost(const std::string& host) {
    return !host.empty() && host.size() <= kTextHostWidth &&
           host.find_first_of(" \t\r\n") == std::string::npos;
}

} // namespace

bool WrapForRelay(RelayHeaderFormat format, std::uint16_t sourcePort,
                  const std::string& destinationHost, std::uint16_t destinationPort,
                  const std::uint8_t* payload, std::size_t length, std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> framed;
    if (format == RELAY_HEADER_BINARY) {
        in_addr source{};
        in_addr destination{};
        ::inet_pton(AF_INET, kLocalSource, &source);
        if (::inet_pton(AF_INET, destinationHost.c_str(), &destination) != 1) {
            return false;
        }
        framed.reserve(RELAY_BINARY_HEADER_SIZE + length);
        framed.push_back(1);
        AppendIpv4(framed, source);
        AppendU16(framed, sourcePort);
        AppendIpv4(framed, destination);
        AppendU16(framed, destinationPort);
    } else {
        if (!UsableTextHost(destinationHost)) {
            return false;
        }
        framed.reserve(RELAY_TEXT_HEADER_SIZE + length);
        AppendPadded(framed, kLocalSource, kTextHostWidth);
        AppendPadded(framed, std::to_string(sourcePort), kTextPortWidth);
        AppendPadded(framed, destinationHost, kTextHostWidth);
        AppendPadded(framed, std::to_string(destinationPort), kTextPortWidth);
    }
    if (length > 0) {
        framed.insert(framed.end(), payload, payload + length);
    }
    out = std::move(framed);
    return true;
}

bool UnwrapFromRelay(RelayHeaderFormat format, const std::uint8_t* data, std::size_t length,
                     std::uint16_t& port, std::size_t& payloadOffset) {
    if (data == nullptr || length < RELAY_INBOUND_MIN_LENGTH) {
        return false;
    }
    unsigned value = 0;
    if (format == RELAY_HEADER_BINARY) {
        value = (static_cast<unsigned>(data[5]) << 8) | data[6];
        payloadOffset = RELAY_BINARY_INBOUND_HEADER_SIZE;
    } else {
        // Characters 15-19 read as a decimal number: leading blanks skipped,
        // whatever follows the digits ignored.
        std::size_t i = kTextHostWidth;
        const std::size_t end = kTextHostWidth + kTextPortWidth;
        while (i < end && data[i] == ' ') {
            ++i;
        }
        std::size_t digits = 0;
        for (; i < end && data[i] >= '0' && data[i] <= '9'; ++i, ++digits) {
            value = value * 10 + static_cast<unsigned>(data[i] - '0');
        }
        if (digits == 0) {
            return false;
        }
        payloadOffset = RELAY_TEXT_INBOUND_HEADER_SIZE;
    }
    if (value == 0 || value > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}
