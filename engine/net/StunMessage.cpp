#include "engine/net/StunMessage.h"

#include <algorithm>
#include <iostream>
#include <ostream>

namespace {

enum StunAttributeType : std::uint16_t {
    ATTR_MAPPED_ADDRESS = 0x0001,
    ATTR_RESPONSE_ADDRESS = 0x0002,
    ATTR_CHANGE_REQUEST = 0x0003,
    ATTR_SOURCE_ADDRESS = 0x0004,
    ATTR_CHANGED_ADDRESS = 0x0005,
    ATTR_USERNAME = 0x0006,
    ATTR_PASSWORD = 0x0007,
    ATTR_MESSAGE_INTEGRITY = 0x0008,
    ATTR_ERROR_CODE = 0x0009,
    ATTR_UNKNOWN_ATTRIBUTES = 0x000A,
    ATTR_REFLECTED_FROM = 0x000B,
    ATTR_XOR_ONLY = 0x0021,
    ATTR_XOR_MAPPED_ADDRESS = 0x8020,
    ATTR_SERVER_NAME = 0x8022,
    ATTR_SECONDARY_ADDRESS = 0x8050,
};

// Attributes at or above this type may be skipped when unknown.
constexpr std::uint16_t kFirstOptionalAttribute = 0x8000;

std::uint16_t ReadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t ReadU32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

void WriteU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

void WriteU32(std::uint8_t* p, std::uint32_t v) {
    WriteU16(p, static_cast<std::uint16_t>(v >> 16));
    WriteU16(p + 2, static_cast<std::uint16_t>(v));
}

bool ParseAddress(const std::uint8_t* v, std::uint16_t len, StunAddress& out, std::ostream& diag) {
    if (len != 8) {
        diag << "hdrLen wrong for Address\n";
        return false;
    }
    const std::uint8_t family = v[1];
    if (family == 2) {
        diag << "ipv6 not supported\n";
        return false;
    }
    if (family != 1) {
        diag << "bad address family: " << static_cast<int>(family) << "\n";
        return false;
    }
    out.present = true;
    out.family = family;
    out.port = ReadU16(v + 2);
    out.address = ReadU32(v + 4);
    return true;
}

bool ParseText(const std::uint8_t* v, std::uint16_t len, StunText& out, std::ostream& diag) {
    if (len >= 256) {
        diag << "String is too large\n";
        return false;
    }
    if (len % 4 != 0) {
        diag << "Bad length string " << len << "\n";
        return false;
    }
    out.present = true;
    out.value.assign(reinterpret_cast<const char*>(v), len);
    return true;
}

bool ParseChangeRequest(const std::uint8_t* v, std::uint16_t len, StunMessage& m,
                        std::ostream& diag) {
    if (len != 4) {
        diag << "hdr length = " << len << " expecting " << 4 << "\n";
        diag << "Incorrect size for ChangeRequest\n";
        return false;
    }
    m.hasChangeRequest = true;
    m.changeRequest = ReadU32(v);
    return true;
}

bool ParseMessageIntegrity(const std::uint8_t* v, std::uint16_t len, StunMessage& m,
                           std::ostream& diag) {
    if (len != 20) {
        diag << "MessageIntegrity must be 20 bytes\n";
        return false;
    }
    m.hasMessageIntegrity = true;
    std::copy(v, v + 20, m.messageIntegrity.begin());
    return true;
}

bool ParseErrorCode(const std::uint8_t* v, std::uint16_t len, StunErrorCode& out,
                    std::ostream& diag) {
    if (len > 261) {
        diag << "head on Error too large\n";
        return false;
    }
    // Pad, class and number take four bytes; a shorter value has no reason
    // to speak of and would otherwise give it a negative length.
    if (len < 4) {
        diag << "head on Error too small\n";
        return false;
    }
    out.present = true;
    out.errorClass = v[2];
    out.number = v[3];
    out.reason.assign(reinterpret_cast<const char*>(v + 4), len - 4u);
    return true;
}

bool ParseUnknownAttributes(const std::uint8_t* v, std::uint16_t len, StunMessage& m,
                            std::ostream& diag) {
    if (len > 17 || len % 4 != 0) {
        diag << "Bad length unknown attributes " << len << "\n";
        return false;
    }
    m.hasUnknownAttributes = true;
    for (std::uint16_t i = 0; i + 1 < len; i += 2) {
        m.unknownAttributes.push_back(ReadU16(v + i));
    }
    return true;
}

// Parses one attribute whose value lies wholly inside the datagram.
// Returns false when the message is to be counted invalid.
bool ParseAttribute(std::uint16_t type, const std::uint8_t* v, std::uint16_t len, StunMessage& m,
                    std::ostream& diag) {
    const char* name = nullptr;
    bool ok = true;
    switch (type) {
    case ATTR_MAPPED_ADDRESS:
        name = "MappedAddress";
        ok = ParseAddress(v, len, m.mappedAddress, diag);
        break;
    case ATTR_RESPONSE_ADDRESS:
        name = "ResponseAddress";
        ok = ParseAddress(v, len, m.responseAddress, diag);
        break;
    case ATTR_CHANGE_REQUEST:
        name = "ChangeRequest";
        ok = ParseChangeRequest(v, len, m, diag);
        break;
    case ATTR_SOURCE_ADDRESS:
        name = "SourceAddress";
        ok = ParseAddress(v, len, m.sourceAddress, diag);
        break;
    case ATTR_CHANGED_ADDRESS:
        name = "ChangedAddress";
        ok = ParseAddress(v, len, m.changedAddress, diag);
        break;
    case ATTR_USERNAME:
        name = "Username";
        ok = ParseText(v, len, m.username, diag);
        break;
    case ATTR_PASSWORD:
        name = "Password";
        ok = ParseText(v, len, m.password, diag);
        break;
    case ATTR_MESSAGE_INTEGRITY:
        name = "MessageIntegrity";
        ok = ParseMessageIntegrity(v, len, m, diag);
        break;
    case ATTR_ERROR_CODE:
        name = "ErrorCode";
        ok = ParseErrorCode(v, len, m.errorCode, diag);
        break;
    case ATTR_UNKNOWN_ATTRIBUTES:
        name = "UnknownAttribute";
        ok = ParseUnknownAttributes(v, len, m, diag);
        break;
    case ATTR_REFLECTED_FROM:
        name = "ReflectedFrom";
        ok = ParseAddress(v, len, m.reflectedFrom, diag);
        break;
    case ATTR_XOR_ONLY:
        m.xorOnly = true;
        return true;
    case ATTR_XOR_MAPPED_ADDRESS:
        name = "XorMappedAddress";
        ok = ParseAddress(v, len, m.xorMappedAddress, diag);
        break;
    case ATTR_SERVER_NAME:
        name = "ServerName";
        ok = ParseText(v, len, m.serverName, diag);
        break;
    case ATTR_SECONDARY_ADDRESS:
        name = "secondaryAddress";
        ok = ParseAddress(v, len, m.secondaryAddress, diag);
        break;
    default:
        if (type >= kFirstOptionalAttribute) {
            return true;
        }
        diag << "Unknown attribute: " << type << "\n";
        return false;
    }
    if (!ok) {
        diag << "problem parsing " << name << "\n";
    }
    return ok;
}

} // namespace

bool ParseStunMessage(const std::uint8_t* data, std::size_t length, StunMessage& out) {
    return ParseStunMessage(data, length, out, std::cerr);
}

bool ParseStunMessage(const std::uint8_t* data, std::size_t length, StunMessage& out,
                      std::ostream& diag) {
    out = StunMessage{};
    if (data == nullptr || length < STUN_HEADER_SIZE) {
        diag << "Bad message\n";
        return false;
    }
    out.type = ReadU16(data);
    out.length = ReadU16(data + 2);
    std::copy(data + 4, data + STUN_HEADER_SIZE, out.id.begin());
    if (out.length + STUN_HEADER_SIZE != length) {
        diag << "Message header length doesn't match message size: " << out.length << " - "
             << length << "\n";
        return false;
    }
    std::size_t pos = STUN_HEADER_SIZE;
    while (pos < length) {
        const std::size_t left = length - pos;
        if (left < 4) {
            diag << "claims attribute is larger than size of message (attribute header of " << left
                 << " bytes)\n";
            return false;
        }
        const std::uint16_t type = ReadU16(data + pos);
        const std::uint16_t attrLen = ReadU16(data + pos + 2);
        if (attrLen + 4u > left) {
            diag << "claims attribute is larger than size of message "
                 << "(attribute type=" << type << ")\n";
            return false;
        }
        if (!ParseAttribute(type, data + pos + 4, attrLen, out, diag)) {
            return false;
        }
        pos += 4u + attrLen;
    }
    return true;
}

StunMessage BuildBindingRequest(const StunTransactionId& id, std::uint32_t changeFlags) {
    StunMessage m;
    m.type = STUN_BINDING_REQUEST;
    m.length = STUN_REQUEST_SIZE - STUN_HEADER_SIZE;
    m.id = id;
    m.hasChangeRequest = true;
    m.changeRequest = changeFlags;
    return m;
}

std::array<std::uint8_t, STUN_REQUEST_SIZE> EncodeStunMessage(const StunMessage& request) {
    std::array<std::uint8_t, STUN_REQUEST_SIZE> out{};
    WriteU16(out.data(), request.type);
    WriteU16(out.data() + 2, static_cast<std::uint16_t>(STUN_REQUEST_SIZE - STUN_HEADER_SIZE));
    std::copy(request.id.begin(), request.id.end(), out.begin() + 4);
    WriteU16(out.data() + 20, ATTR_CHANGE_REQUEST);
    WriteU16(out.data() + 22, 4);
    WriteU32(out.data() + 24, request.changeRequest);
    return out;
}
