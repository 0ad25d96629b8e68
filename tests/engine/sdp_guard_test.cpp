// The check that stands before libosip2's SDP parser. Under the sanitizer
// build the over-read input below aborts the test run if it ever reaches
// the parser again.
#include "engine/sip/SdpGuard.h"
#include "engine/sip/RemoteSdp.h"
#include "engine/sip/SipStack.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(SdpGuard, LineStructure) {
    const struct {
        std::string body;
        bool wellFormed;
    } cases[] = {
        {"v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
         "m=audio 4000 RTP/AVP 0 101\r\na=rtpmap:101 telephone-event/8000\r\n",
         true},
        {"v=0\no=- 1 1 IN IP4 192.0.2.1\ns=-\nm=audio 4000 RTP/AVP 0\n", true}, // LF alone
        {"v=0\r\ns=caf\xc3\xa9"
         "\tbar\r\n",
         true},                                            // UTF-8 and a tab in a value
        {"v=0\r\nm=audio 4000 RTP/AVP 0\r\n\r\n\n", true}, // blank lines closing the body
        {"v=0\r\n0\ro=\xff"
         "er 1 1 \xff"
         "IN I4 0.\nt=0 0\rm=o 00 RT\n",
         false},                                          // bare CR
        {"v=0\r\nm=audio 4000 RTP/AVP 0", false},         // last line not ended
        {"v=0\r\n\r\nm=audio 4000 RTP/AVP 0\r\n", false}, // blank line inside
        {"v=0\r\nm audio\r\n", false},                    // no "="
        {"v=0\r\nM=audio 4000 RTP/AVP 0\r\n", false},     // not a lower-case type
        {"v=0\r\n=x\r\n", false},
        {"v=0\r\ns=a\x01z\r\n", false}, // control byte
        {"v=0\r\ns=a\x7fz\r\n", false},
        {"o=- 1 1 IN IP4 192.0.2.1\r\nv=0\r\n", false}, // must open with v=
        {"", false},
        {"v=0\r\ns=" + std::string(SDP_GUARD_MAX_LENGTH, 'x') + "\r\n", false}, // too long
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SdpBodyIsWellFormed(c.body), c.wellFormed) << c.body;
    }
}

// The parser gets every line ended by CRLF and no closing blank lines: a
// media line without payload types ended by a lone LF once made it read past
// the end of the body.
TEST(SdpGuard, ParserGetsCrlfLines) {
    const struct {
        std::string body;
        std::optional<std::string> forParser;
    } cases[] = {
        {"v=0\nt=0 0\nm=a b c\n", "v=0\r\nt=0 0\r\nm=a b c\r\n"},
        {"v=0\r\ns=-\r\n\r\n\n", "v=0\r\ns=-\r\n"},
        {"v=0\r\ns=-\r\n", "v=0\r\ns=-\r\n"},
        {"v=0\r\ns=-\r\n\r\r\n", std::nullopt},
        {"v=0\r\n0\rs=-\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SdpBodyForParser(c.body), c.forParser) << c.body;
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The messages whose bodies once made the SDP parser read past the heap
// buffer: reading their SDP stays in bounds (the sanitizer build aborts
// otherwise), and the first, with a bare CR, gives no media at all.
TEST(SdpGuard, OverReadInputsStayInBounds) {
    for (const char* name : {"sdp-over-read-invite", "sdp-media-line-without-payloads-invite"}) {
        const std::string text =
            ReadFile(HB_SOURCE_DIR "/tests/fuzz/regressions/fuzz_sip_message/" + std::string(name));
        ASSERT_FALSE(text.empty()) << name;
        OsipMessagePtr message = CSipStack::ParseMessage(text);
        ASSERT_NE(message, nullptr) << name;
        const std::optional<RemoteSdp> sdp = ReadRemoteSdp(*message);
        if (std::string(name) == "sdp-over-read-invite") {
            EXPECT_FALSE(sdp);
        }
    }
}

} // namespace
