#include "engine/net/RelayHeader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RelayWrap, BinaryHeaderOfASipDatagram) {
    const Bytes sip(300, 'S');
    Bytes out;
    ASSERT_TRUE(
        WrapForRelay(RELAY_HEADER_BINARY, 5060, "203.0.113.7", 5061, sip.data(), sip.size(), out));
    ASSERT_EQ(out.size(), 313u);
    const Bytes header = {1, 127, 0, 0, 1, 0x13, 0xC4, 203, 0, 113, 7, 0x13, 0xC5};
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 13), header);
    EXPECT_EQ(Bytes(out.begin() + 13, out.end()), sip);
}

TEST(RelayWrap, TextHeaderOfAMediaDatagram) {
    const std::string rtp = "rtp-payload";
    Bytes out;
    ASSERT_TRUE(WrapForRelay(RELAY_HEADER_TEXT, 20000, "198.51.100.20", 16384,
                             reinterpret_cast<const std::uint8_t*>(rtp.data()), rtp.size(), out));
    EXPECT_EQ(std::string(out.begin(), out.end()),
              "127.0.0.1      20000198.51.100.20  16384" + rtp);
}

TEST(RelayWrap, ShortPortsArePaddedAndEmptyPayloadsFramed) {
    Bytes out;
    ASSERT_TRUE(WrapForRelay(RELAY_HEADER_TEXT, 80, "proxy.example", 5, nullptr, 0, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "127.0.0.1      80   proxy.example  5    ");
}

// A destination that the header cannot carry is refused rather than
// written over the next field or encoded as garbage.
TEST(RelayWrap, UnframableDestinationsAreRefused) {
    const Bytes payload(10, 'x');
    const struct {
        RelayHeaderFormat format;
        std::string host;
    } cases[] = {
        {RELAY_HEADER_BINARY, "proxy.example"},
        {RELAY_HEADER_BINARY, ""},
        {RELAY_HEADER_BINARY, "203.0.113.256"},
        {RELAY_HEADER_TEXT, "sip.provider.example"}, // 20 characters
        {RELAY_HEADER_TEXT, ""},
        {RELAY_HEADER_TEXT, "a b"},
    };
    for (const auto& c : cases) {
        Bytes out = {9};
        EXPECT_FALSE(
            WrapForRelay(c.format, 1000, c.host, 2000, payload.data(), payload.size(), out))
            << c.host;
        EXPECT_EQ(out, Bytes{9});
    }
}

TEST(RelayUnwrap, HeaderTable) {
    auto binary = [](std::size_t size, std::uint8_t hi, std::uint8_t lo) {
        Bytes b(size, 'p');
        b[5] = hi;
        b[6] = lo;
        return b;
    };
    auto text = [](const std::string& portField, std::size_t size) {
        std::string s = std::string(15, 'h') + portField;
        s.resize(size, 'p');
        return Bytes(s.begin(), s.end());
    };
    const struct {
        const char* name;
        RelayHeaderFormat format;
        Bytes datagram;
        bool ok;
        std::uint16_t port;
        std::size_t offset;
    } cases[] = {
        {"binary 26", RELAY_HEADER_BINARY, binary(26, 0x4E, 0x20), true, 20000, 7},
        {"binary 25", RELAY_HEADER_BINARY, binary(25, 0x4E, 0x20), false, 0, 0},
        {"binary port 0", RELAY_HEADER_BINARY, binary(40, 0, 0), false, 0, 0},
        {"binary port 65535", RELAY_HEADER_BINARY, binary(40, 0xFF, 0xFF), true, 65535, 7},
        {"text padded", RELAY_HEADER_TEXT, text("5060 ", 26), true, 5060, 20},
        {"text full width", RELAY_HEADER_TEXT, text("16384", 30), true, 16384, 20},
        {"text leading blanks", RELAY_HEADER_TEXT, text("  999", 30), true, 999, 20},
        {"text 25", RELAY_HEADER_TEXT, text("5060 ", 25), false, 0, 0},
        {"text no digits", RELAY_HEADER_TEXT, text("abcde", 30), false, 0, 0},
        {"text too large", RELAY_HEADER_TEXT, text("70000", 30), false, 0, 0},
        {"text zero", RELAY_HEADER_TEXT, text("0    ", 30), false, 0, 0},
    };
    for (const auto& c : cases) {
        std::uint16_t port = 0;
        std::size_t offset = 0;
        EXPECT_EQ(UnwrapFromRelay(c.format, c.datagram.data(), c.datagram.size(), port, offset),
                  c.ok)
            << c.name;
        if (c.ok) {
            EXPECT_EQ(port, c.port) << c.name;
            EXPECT_EQ(offset, c.offset) << c.name;
        }
    }
}

} // namespace
