// The check that stands before libosip2's SDP parser. Under the sanitizer
// build the over-read input below aborts the test run if it ever reaches
// the parser again.
#include "engine/sip/SdpGuard.h"
#include "engine/sip/SipStack.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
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

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The INVITE whose body once made the SDP parser read past the heap buffer:
// it parses as SIP, but its SDP is refused, so the agent sees no media.
TEST(SdpGuard, OverReadInviteIsRefusedBeforeTheParser) {
    const std::string text =
        ReadFile(HB_SOURCE_DIR "/tests/fuzz/regressions/fuzz_sip_message/sdp-over-read-invite");
    ASSERT_FALSE(text.empty());
    OsipMessagePtr message = CSipStack::ParseMessage(text);
    ASSERT_NE(message, nullptr);
    std::string address, tag;
    int port = 0;
    std::vector<int> payloads;
    EXPECT_EQ(CSipStack::GetSdpMediaAddress(*message, address, port, tag), -1);
    EXPECT_FALSE(CSipStack::GetSdpPayloadTypes(*message, payloads));
}

} // namespace
