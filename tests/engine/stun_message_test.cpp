#include "engine/net/StunClient.h"
#include "engine/net/StunMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Header(std::uint16_t type, std::size_t attributesLength, std::uint8_t idByte0 = 1) {
    Bytes b = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type),
               static_cast<std::uint8_t>(attributesLength >> 8),
               static_cast<std::uint8_t>(attributesLength)};
    for (int i = 0; i < 16; ++i) {
        b.push_back(static_cast<std::uint8_t>(i == 0 ? idByte0 : 0xA0 + i));
    }
    return b;
}

Bytes Attribute(std::uint16_t type, const Bytes& value) {
    Bytes b = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type),
               static_cast<std::uint8_t>(value.size() >> 8),
               static_cast<std::uint8_t>(value.size())};
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

Bytes Address(std::uint8_t family, std::uint16_t port, std::uint32_t address) {
    return {0,
            family,
            static_cast<std::uint8_t>(port >> 8),
            static_cast<std::uint8_t>(port),
            static_cast<std::uint8_t>(address >> 24),
            static_cast<std::uint8_t>(address >> 16),
            static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address)};
}

// A binding response whose header length matches its attributes.
Bytes Response(const std::vector<Bytes>& attributes) {
    Bytes body;
    for (const Bytes& a : attributes) {
        body.insert(body.end(), a.begin(), a.end());
    }
    Bytes m = Header(STUN_BINDING_RESPONSE, body.size());
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

struct Parsed {
    bool valid;
    StunMessage message;
    std::string diagnostics;
};

Parsed Parse(const Bytes& datagram) {
    Parsed p;
    std::ostringstream diag;
    p.valid = ParseStunMessage(datagram.data(), datagram.size(), p.message, diag);
    p.diagnostics = diag.str();
    return p;
}

constexpr std::uint32_t kMapped = 0xCB007101; // 203.0.113.1
constexpr std::uint32_t kChanged = 0xCB007103;

TEST(StunRequest, EveryTestEncodesTo28BytesWithItsFlags) {
    struct Case {
        std::uint8_t test;
        std::uint32_t flags;
    };
    for (const Case c : {Case{1, 0}, Case{10, 0}, Case{2, STUN_CHANGE_IP},
                         Case{3, STUN_CHANGE_PORT}, Case{11, 0}}) {
        StunTransactionId id{};
        for (std::size_t i = 0; i < id.size(); ++i) {
            id[i] = static_cast<std::uint8_t>(0x50 + i);
        }
        id[0] = c.test;
        const auto bytes = EncodeStunMessage(BuildBindingRequest(id, c.flags));
        const Bytes expected = {
            0x00, 0x01, 0x00, 0x08, c.test, 0x51, 0x52,
            0x53, 0x54, 0x55, 0x56, 0x57,   0x58, 0x59,
            0x5A, 0x5B, 0x5C, 0x5D, 0x5E,   0x5F, 0x00,
            0x03, 0x00, 0x04, 0x00, 0x00,   0x00, static_cast<std::uint8_t>(c.flags)};
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected) << "test " << int(c.test);

        Parsed back = Parse(expected);
        EXPECT_TRUE(back.valid);
        EXPECT_EQ(back.message.id, id);
        EXPECT_EQ(back.message.changeRequest, c.flags);
    }
}

TEST(StunParse, WellFormedResponseGivesEveryAddress) {
    const Parsed p = Parse(
        Response({Attribute(1, Address(1, 20000, kMapped)), Attribute(4, Address(1, 3478, 1)),
                  Attribute(5, Address(1, 3479, kChanged)), Attribute(0x8022, Bytes(8, 'x'))}));
    EXPECT_TRUE(p.valid) << p.diagnostics;
    EXPECT_EQ(p.message.type, STUN_BINDING_RESPONSE);
    EXPECT_TRUE(p.message.mappedAddress.present);
    EXPECT_EQ(p.message.mappedAddress.address, kMapped);
    EXPECT_EQ(p.message.mappedAddress.port, 20000);
    EXPECT_EQ(p.message.changedAddress.address, kChanged);
    EXPECT_EQ(p.message.changedAddress.port, 3479);
    EXPECT_EQ(p.message.serverName.value, std::string(8, 'x'));
    EXPECT_EQ(p.diagnostics, "");
}

// What a real stund sends: an attribute type this client does not know
// below 0x8000 makes the message invalid, yet the addresses before it stay.
TEST(StunParse, AttributesBeforeAFaultAreKept) {
    const Parsed p = Parse(Response(
        {Attribute(1, Address(1, 20000, kMapped)), Attribute(5, Address(1, 3479, kChanged)),
         Attribute(0x0020, Address(1, 1, 1)), Attribute(0x8022, Bytes(16, 'v'))}));
    EXPECT_FALSE(p.valid);
    EXPECT_EQ(p.message.mappedAddress.address, kMapped);
    EXPECT_EQ(p.message.changedAddress.address, kChanged);
    EXPECT_FALSE(p.message.serverName.present);
}

TEST(StunParse, MalformedInputIsInvalidWithItsDiagnostic) {
    struct Case {
        const char* name;
        Bytes datagram;
        std::string diagnostic; // must appear in the diagnostics
    };
    Bytes lengthMismatch = Header(STUN_BINDING_RESPONSE, 12);
    const std::vector<Case> cases = {
        {"19 bytes", Bytes(19, 0), "Bad message"},
        {"empty", Bytes(), "Bad message"},
        {"header length disagrees", lengthMismatch,
         "Message header length doesn't match message size: 12 - 20"},
        {"unknown mandatory attribute", Response({Attribute(0x0030, {})}), "Unknown attribute"},
        {"username of 6", Response({Attribute(6, Bytes(6, 'u'))}),
         "Bad length string 6\nproblem parsing Username"},
        {"password too large", Response({Attribute(7, Bytes(256, 'p'))}), "String is too large"},
        {"ipv6 address", Response({Attribute(1, Address(2, 1, 1))}),
         "ipv6 not supported\nproblem parsing MappedAddress"},
        {"odd family", Response({Attribute(5, Address(7, 1, 1))}),
         "bad address family: 7\nproblem parsing ChangedAddress"},
        {"short address", Response({Attribute(4, Bytes(7, 0))}),
         "hdrLen wrong for Address\nproblem parsing SourceAddress"},
        {"change request of 3", Response({Attribute(3, Bytes(3, 0))}),
         "Incorrect size for ChangeRequest"},
        {"integrity of 19", Response({Attribute(8, Bytes(19, 0))}),
         "MessageIntegrity must be 20 bytes"},
        {"error code too large", Response({Attribute(9, Bytes(262, 0))}),
         "head on Error too large"},
        {"error code without class and number", Response({Attribute(9, Bytes(2, 0))}),
         "problem parsing ErrorCode"},
        {"unknown attributes of 6", Response({Attribute(10, Bytes(6, 0))}),
         "problem parsing UnknownAttribute"},
        {"xor mapped ipv6", Response({Attribute(0x8020, Address(2, 1, 1))}),
         "problem parsing XorMappedAddress"},
        {"secondary short", Response({Attribute(0x8050, Bytes(4, 0))}),
         "problem parsing secondaryAddress"},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.datagram);
        EXPECT_FALSE(p.valid) << c.name;
        EXPECT_NE(p.diagnostics.find(c.diagnostic), std::string::npos)
            << c.name << ": " << p.diagnostics;
    }
}

TEST(StunParse, HeaderSurvivesALengthMismatch) {
    Bytes m = Header(STUN_BINDING_RESPONSE, 40, 3);
    m.resize(30, 0);
    const Parsed p = Parse(m);
    EXPECT_FALSE(p.valid);
    EXPECT_EQ(p.message.type, STUN_BINDING_RESPONSE);
    EXPECT_EQ(p.message.id[0], 3);
}

// An attribute whose declared length runs past the datagram, or a few stray
// bytes after the last one, must stop the walk without reading beyond it.
TEST(StunParse, TruncatedAttributesNeverReadPastTheDatagram) {
    Bytes overlong = Response({Attribute(1, Address(1, 20000, kMapped))});
    overlong[STUN_HEADER_SIZE + 3] = 200; // claims 200 bytes of value
    Parsed p = Parse(overlong);
    EXPECT_FALSE(p.valid);
    EXPECT_NE(
        p.diagnostics.find("claims attribute is larger than size of message (attribute type=1)"),
        std::string::npos);

    Bytes stray = Response({Attribute(1, Address(1, 20000, kMapped)), Bytes{0x80, 0x22}});
    p = Parse(stray);
    EXPECT_FALSE(p.valid);
    EXPECT_TRUE(p.message.mappedAddress.present);
}

TEST(StunParse, OptionalUnknownAttributesAreSkipped) {
    const Parsed p =
        Parse(Response({Attribute(0x8030, Bytes(5, 1)), Attribute(1, Address(1, 9, kMapped)),
                        Attribute(0x0021, {}), Attribute(9, {0, 0, 4, 20, 'b', 'a', 'd', '!'}),
                        Attribute(10, {0, 1, 0, 2})}));
    EXPECT_TRUE(p.valid) << p.diagnostics;
    EXPECT_EQ(p.message.mappedAddress.port, 9);
    EXPECT_TRUE(p.message.xorOnly);
    EXPECT_EQ(p.message.errorCode.errorClass, 4);
    EXPECT_EQ(p.message.errorCode.number, 20);
    EXPECT_EQ(p.message.errorCode.reason, "bad!");
    EXPECT_EQ(p.message.unknownAttributes, (std::vector<std::uint16_t>{1, 2}));
}

TEST(StunClassify, DecisionTable) {
    struct Case {
        StunObservation seen;
        int result;
    };
    auto seen = [](bool i, bool ii, bool iii, bool same, bool nat) {
        StunObservation s;
        s.answeredI = i;
        s.answeredII = ii;
        s.answeredIII = iii;
        s.sameMapping = same;
        s.behindNat = nat;
        return s;
    };
    const std::vector<Case> cases = {
        {seen(false, true, true, true, false), STUN_NAT_BLOCKED},
        {seen(true, true, false, true, false), STUN_NAT_OPEN},
        {seen(true, false, true, true, false), STUN_NAT_SYMMETRIC_FIREWALL},
        {seen(true, true, true, false, true), STUN_NAT_SYMMETRIC},
        {seen(true, true, false, true, true), STUN_NAT_FULL_CONE},
        {seen(true, false, true, true, true), STUN_NAT_RESTRICTED},
        {seen(true, false, false, true, true), STUN_NAT_PORT_RESTRICTED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyNat(c.seen), c.result);
    }
}

TEST(StunServerText, PortAndHostRules) {
    struct Case {
        std::string text;
        bool ok;
        std::uint32_t address;
        int port;
    };
    const std::vector<Case> cases = {
        {"203.0.113.2", true, 0xCB007102, 3478},
        {"203.0.113.2:5000", true, 0xCB007102, 5000},
        {"203.0.113.2:3479x", true, 0xCB007102, 3478},
        {"203.0.113.2:1023", false, 0, 65535},
        {"203.0.113.2:65535", false, 0, 65535},
        {"203.0.113.2:65534", true, 0xCB007102, 65534},
        {"203.0.113.2:", false, 0, 65535},
        {"localhost:4000", true, 0x7F000001, 4000},
        // The text is cut at 511 characters: only zeros of the port remain.
        {"127.0.0.1:" + std::string(501, '0') + "4000", false, 0, 65535},
    };
    for (const Case& c : cases) {
        std::uint32_t address = 0;
        int port = 0;
        const bool ok = ParseStunServer(c.text, address, port, 3478);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
        if (c.ok) {
            EXPECT_EQ(address, c.address) << c.text;
        }
    }
}

TEST(StunRandomPort, StaysInRange) {
    for (int i = 0; i < 1000; ++i) {
        const int port = StunRandomPort();
        ASSERT_GE(port, 16384);
        ASSERT_LE(port, 32767);
    }
}

} // namespace
