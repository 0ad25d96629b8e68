// Any datagram through the engine's SIP path: parse with the acceptance
// check, then everything the agent may do with an accepted message (answer,
// derive, read its SDP, serialise). Nothing may crash, leak or hang.
#include "engine/sip/RemoteSdp.h"
#include "engine/sip/SipStack.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void SerializeIfBuilt(OsipMessagePtr message) {
    if (message) {
        CSipStack::Serialize(*message);
    }
}

// Everything the agent may do with one datagram's text.
void Exercise(const CSipStack& stack, std::string_view text) {
    OsipMessagePtr message = CSipStack::ParseMessage(text);
    if (!message) {
        return;
    }
    stack.BuildResponse(*message, "SIP/2.0 200 OK", 200);
    if (const std::optional<RemoteSdp> sdp = ReadRemoteSdp(*message))
        AnswerSdp("v=0\r\nm=audio 4000 RTP/AVP 0 101\r\n", *sdp);
    SerializeIfBuilt(stack.BuildAck(*message, "proxy.example.com", 5060, "5551234"));
    SerializeIfBuilt(stack.BuildCancel(*message, "proxy.example.com", 5060, "5551234"));
    SerializeIfBuilt(stack.BuildBye(*message, "proxy.example.com", 5060, "", 2));
    SerializeIfBuilt(stack.BuildInviteOk(*message));
    CSipStack::Serialize(*message);
}

// A start line and the headers the engine needs, so that fuzzed bytes after
// it reach the header, body and SDP paths without a seed corpus.
constexpr std::string_view kAcceptedStart =
    "INVITE sip:1000@192.0.2.10:5060 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.0.2.20:5060;branch=z9hG4bKfuzz\r\n"
    "From: <sip:5551234@example.com>;tag=f1\r\n"
    "To: <sip:1000@example.com>\r\n"
    "Call-ID: fuzz@192.0.2.20\r\n"
    "CSeq: 1 INVITE\r\n";
// The same, with fuzzed bytes as the SDP body.
constexpr std::string_view kSdpStart = "Content-Type: application/sdp\r\n\r\nv=0\r\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CSipStack stack("192.0.2.10");
    // The parser's error traces would flood the run; the engine keeps them
    // on, the fuzzer needs only crashes.
    static const bool quiet = [] {
        osip_trace_initialize_func(
            TRACE_LEVEL0, [](const char*, int, osip_trace_level_t, const char*, va_list) {});
        return true;
    }();
    (void)quiet;
    if (size > 8192) {
        return 0; // receive threads never pass more than 4095 bytes
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Exercise(stack, input);
    std::string extended(kAcceptedStart);
    extended.append(input);
    Exercise(stack, extended);
    extended.assign(kAcceptedStart).append(kSdpStart).append(input);
    Exercise(stack, extended);
    return 0;
}
