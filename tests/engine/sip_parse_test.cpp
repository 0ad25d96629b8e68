// Parsing real-world and torture-style SIP messages: the headers the engine
// reads come out right, they survive a serialise/parse round trip, and a
// message without a header the engine needs is dropped.
#include "engine/sip/SipMethodMap.h"
#include "engine/sip/SipStack.h"
#include "tests/engine/SipTestText.h"

#include <gtest/gtest.h>

namespace {

using siptest::HeaderText;
using siptest::Str;
using siptest::Wire;

// What the engine reads from a parsed message.
struct Seen {
    std::string method; // "" for a response
    int status = 0;
    std::string requestUri;
    std::string fromUser, fromTag, toUser, toTag;
    std::string callId;
    std::string cseq;
    int vias = 0;
    std::string firstViaHost, firstViaBranch;
    int contacts = 0;
    std::string body;
};

std::string Tag(const osip_from_t* header) {
    if (!header) {
        return "<none>";
    }
    osip_generic_param_t* tag = nullptr;
    char name[] = "tag";
    auto* params = const_cast<osip_list_t*>(&header->gen_params);
    return osip_generic_param_get_byname(params, name, &tag) == 0 && tag ? Str(tag->gvalue)
                                                                         : "<none>";
}

Seen Read(const osip_message_t& m) {
    Seen s;
    s.method = m.sip_method ? m.sip_method : "";
    s.status = m.status_code;
    s.requestUri = m.req_uri ? siptest::UriText(m.req_uri) : "";
    s.fromUser = Str(m.from->url->username);
    s.fromTag = Tag(m.from);
    s.toUser = Str(m.to->url->username);
    s.toTag = Tag(m.to);
    s.callId = HeaderText(m.call_id, &osip_call_id_to_str);
    s.cseq = HeaderText(m.cseq, &osip_cseq_to_str);
    s.vias = osip_list_size(&m.vias);
    const auto* via = static_cast<const osip_via_t*>(osip_list_get(&m.vias, 0));
    s.firstViaHost = Str(via->host);
    osip_generic_param_t* branch = nullptr;
    char name[] = "branch";
    s.firstViaBranch =
        osip_via_param_get_byname(const_cast<osip_via_t*>(via), name, &branch) == 0 && branch
            ? Str(branch->gvalue)
            : "<none>";
    s.contacts = osip_list_size(&m.contacts);
    const auto* body = static_cast<const osip_body_t*>(osip_list_get(&m.bodies, 0));
    s.body = body && body->body ? std::string(body->body, body->length) : "";
    return s;
}

void ExpectSame(const Seen& got, const Seen& want, const std::string& name) {
    EXPECT_EQ(got.method, want.method) << name;
    EXPECT_EQ(got.status, want.status) << name;
    EXPECT_EQ(got.requestUri, want.requestUri) << name;
    EXPECT_EQ(got.fromUser, want.fromUser) << name;
    EXPECT_EQ(got.fromTag, want.fromTag) << name;
    EXPECT_EQ(got.toUser, want.toUser) << name;
    EXPECT_EQ(got.toTag, want.toTag) << name;
    EXPECT_EQ(got.callId, want.callId) << name;
    EXPECT_EQ(got.cseq, want.cseq) << name;
    EXPECT_EQ(got.vias, want.vias) << name;
    EXPECT_EQ(got.firstViaHost, want.firstViaHost) << name;
    EXPECT_EQ(got.firstViaBranch, want.firstViaBranch) << name;
    EXPECT_EQ(got.contacts, want.contacts) << name;
    EXPECT_EQ(got.body, want.body) << name;
}

const std::string kAliceSdp = "v=0\r\n"
                              "o=alice 2890844526 2890844526 IN IP4 pc33.atlanta.com\r\n"
                              "s=-\r\n"
                              "c=IN IP4 pc33.atlanta.com\r\n"
                              "t=0 0\r\n"
                              "m=audio 49172 RTP/AVP 0\r\n"
                              "a=rtpmap:0 PCMU/8000\r\n";

struct ParseCase {
    const char* name;
    std::string text;
    Seen want;
};

std::vector<ParseCase> ParseCases() {
    return {
        {"invite with sdp",
         Wire({"INVITE sip:bob@biloxi.com SIP/2.0",
               "Via: SIP/2.0/UDP pc33.atlanta.com;branch=z9hG4bKnashds8", "Max-Forwards: 70",
               "To: Bob <sip:bob@biloxi.com>", "From: Alice <sip:alice@atlanta.com>;tag=1928301774",
               "Call-ID: a84b4c76e66710@pc33.atlanta.com", "CSeq: 314159 INVITE",
               "Contact: <sip:alice@pc33.atlanta.com>", "Content-Type: application/sdp",
               "Content-Length: " + std::to_string(kAliceSdp.size())},
              kAliceSdp),
         {"INVITE", 0, "sip:bob@biloxi.com", "alice", "1928301774", "bob", "<none>",
          "a84b4c76e66710@pc33.atlanta.com", "314159 INVITE", 1, "pc33.atlanta.com",
          "z9hG4bKnashds8", 1, kAliceSdp}},
        {"register",
         Wire({"REGISTER sip:registrar.biloxi.com SIP/2.0",
               "Via: SIP/2.0/UDP bobspc.biloxi.com:5060;branch=z9hG4bKnashds7", "Max-Forwards: 70",
               "To: Bob <sip:bob@biloxi.com>", "From: Bob <sip:bob@biloxi.com>;tag=456248",
               "Call-ID: 843817637684230@998sdasdh09", "CSeq: 1826 REGISTER",
               "Contact: <sip:bob@192.0.2.4>", "Expires: 7200", "Content-Length: 0"}),
         {"REGISTER", 0, "sip:registrar.biloxi.com", "bob", "456248", "bob", "<none>",
          "843817637684230@998sdasdh09", "1826 REGISTER", 1, "bobspc.biloxi.com", "z9hG4bKnashds7",
          1, ""}},
        {"200 ok through three proxies",
         Wire({"SIP/2.0 200 OK",
               "Via: SIP/2.0/UDP server10.biloxi.com;branch=z9hG4bK4b43c2ff8.1;received=192.0.2.3",
               "Via: SIP/2.0/UDP "
               "bigbox3.site3.atlanta.com;branch=z9hG4bK77ef4c2312983.1;received=192.0.2.2",
               "Via: SIP/2.0/UDP pc33.atlanta.com;branch=z9hG4bK776asdhds;received=192.0.2.1",
               "To: Bob <sip:bob@biloxi.com>;tag=a6c85cf",
               "From: Alice <sip:alice@atlanta.com>;tag=1928301774",
               "Call-ID: a84b4c76e66710@pc33.atlanta.com", "CSeq: 314159 INVITE",
               "Contact: <sip:bob@192.0.2.4>", "Content-Length: 0"}),
         {"", 200, "", "alice", "1928301774", "bob", "a6c85cf", "a84b4c76e66710@pc33.atlanta.com",
          "314159 INVITE", 3, "server10.biloxi.com", "z9hG4bK4b43c2ff8.1", 1, ""}},
        {"compact header forms",
         Wire({"INVITE sip:bob@biloxi.example.com SIP/2.0",
               "v: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bKcompact1",
               "f: \"Alice\" <sip:alice@atlanta.example.com>;tag=88sja8x",
               "t: <sip:bob@biloxi.example.com>", "i: compact.form.test@192.0.2.1",
               "CSeq: 8 INVITE", "m: <sip:alice@192.0.2.1>", "l: 0"}),
         {"INVITE", 0, "sip:bob@biloxi.example.com", "alice", "88sja8x", "bob", "<none>",
          "compact.form.test@192.0.2.1", "8 INVITE", 1, "192.0.2.1", "z9hG4bKcompact1", 1, ""}},
        {"folded lines, odd case and blanks",
         Wire({"OPTIONS sip:user@example.com SIP/2.0",
               "TO :", " sip:user@example.com ;  tag = 1918181833n",
               "from   : caller<sip:caller@example.com>", "  ;", "  tag = 98asjd8",
               "MaX-fOrWaRdS: 0068", "Call-ID: lwsdisp.1234abcd@funky.example.com", "cseq: 0009",
               "  OPTIONS", "Via  : SIP/2.0/UDP funky.example.com;branch=z9hG4bKkdjuw",
               "Content-Length: 0"}),
         {"OPTIONS", 0, "sip:user@example.com", "caller", "98asjd8", "user", "1918181833n",
          "lwsdisp.1234abcd@funky.example.com", "0009 OPTIONS", 1, "funky.example.com",
          "z9hG4bKkdjuw", 0, ""}},
        {"vias joined by commas and folded",
         Wire({"NOTIFY sip:1000@192.0.2.10:5060 SIP/2.0",
               "Via: SIP/2.0/UDP 192.0.2.20:5060;branch=z9hG4bK1, SIP/2.0/UDP "
               "192.0.2.21;branch=z9hG4bK2",
               "Via: SIP/2.0/UDP", "  192.0.2.22;branch=z9hG4bK3",
               "From: <sip:voicemail@192.0.2.20>;tag=vm1", "To: <sip:1000@192.0.2.10>",
               "Call-ID: notify-1@192.0.2.20", "cSeQ: 12   NOTIFY", "Event: message-summary",
               "Content-Type: application/simple-message-summary", "Content-Length: 23"},
              "Messages-Waiting: yes\r\n"),
         {"NOTIFY", 0, "sip:1000@192.0.2.10:5060", "voicemail", "vm1", "1000", "<none>",
          "notify-1@192.0.2.20", "12 NOTIFY", 3, "192.0.2.20", "z9hG4bK1", 0,
          "Messages-Waiting: yes\r\n"}},
        {"ipv6 via and escaped user",
         Wire({"BYE sip:sips%3Auser%40example.com@example.net SIP/2.0",
               "Via: SIP/2.0/UDP [2001:db8::9:1]:5060;branch=z9hG4bKas3-111",
               "From: <sip:caller@example.net>;tag=938", "To: <sip:callee@example.net>;tag=1",
               "Call-ID: esc01.239409asdfakjkn23onasd0-3234", "CSeq: 234234 BYE",
               "Content-Length: 0"}),
         {"BYE", 0, "sip:sips%3Auser%40example.com@example.net", "caller", "938", "callee", "1",
          "esc01.239409asdfakjkn23onasd0-3234", "234234 BYE", 1, "2001:db8::9:1", "z9hG4bKas3-111",
          0, ""}},
        {"unknown method and headers",
         Wire({"NEWMETHOD sip:user@example.com SIP/2.0",
               "Via: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bK-new",
               "NewFangledHeader:   newfangled value", " continued newfangled value",
               "UnknownHeaderWithUnusualValue: ;;,,;;,;", "From: <sip:a@example.com>;tag=a1",
               "To: <sip:user@example.com>", "Call-ID: newmethod@192.0.2.1", "CSeq: 8 NEWMETHOD",
               "Content-Length: 0"}),
         {"NEWMETHOD", 0, "sip:user@example.com", "a", "a1", "user", "<none>",
          "newmethod@192.0.2.1", "8 NEWMETHOD", 1, "192.0.2.1", "z9hG4bK-new", 0, ""}},
        {"semicolon in the user part and a long header",
         Wire({"OPTIONS sip:user;par=u%40example.net@example.com SIP/2.0",
               "Via: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bKkdjuw",
               "From: <sip:caller@example.org>;tag=33242", "To: sip:j_user@example.com",
               "Subject: " + std::string(3000, 'x'), "Call-ID: semiuri.0ha0isndaksdj@192.0.2.1",
               "CSeq: 8 OPTIONS", "Content-Length: 0"}),
         {"OPTIONS", 0, "sip:user;par=u%40example.net@example.com", "caller", "33242", "j_user",
          "<none>", "semiuri.0ha0isndaksdj@192.0.2.1", "8 OPTIONS", 1, "192.0.2.1", "z9hG4bKkdjuw",
          0, ""}},
        {"486 with reason text and no contact",
         Wire({"SIP/2.0 486 Busy Here", "Via: SIP/2.0/UDP 192.0.2.100:5060;branch=z9hG4bKcall1",
               "From: <sip:1000@192.0.2.1>;tag=call1", "To: <sip:555@192.0.2.1>;tag=busy",
               "Call-ID: call1@192.0.2.100", "CSeq: 101 INVITE", "Content-Length: 0"}),
         {"", 486, "", "1000", "call1", "555", "busy", "call1@192.0.2.100", "101 INVITE", 1,
          "192.0.2.100", "z9hG4bKcall1", 0, ""}},
    };
}

TEST(SipParse, ReadsTheHeadersTheEngineUsesAndKeepsThemThroughARoundTrip) {
    for (const auto& c : ParseCases()) {
        OsipMessagePtr parsed = CSipStack::ParseMessage(c.text);
        ASSERT_NE(parsed, nullptr) << c.name;
        const Seen first = Read(*parsed);
        ExpectSame(first, c.want, c.name);

        const std::optional<std::string> wire = CSipStack::Serialize(*parsed);
        ASSERT_TRUE(wire.has_value()) << c.name;
        OsipMessagePtr again = CSipStack::ParseMessage(*wire);
        ASSERT_NE(again, nullptr) << c.name << "\n" << *wire;
        ExpectSame(Read(*again), first, std::string(c.name) + " (round trip)");
    }
}

TEST(SipParse, EditedFieldsReachTheWireAfterAnEarlierSerialise) {
    OsipMessagePtr m = CSipStack::ParseMessage(ParseCases()[1].text);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(CSipStack::Serialize(*m).has_value()); // osip now caches its text
    ASSERT_TRUE(OsipAssign(m->from->url->username, "carol"));
    ASSERT_TRUE(OsipAssign(m->cseq->number, "1827"));
    const auto wire = CSipStack::Serialize(*m);
    ASSERT_TRUE(wire.has_value());
    EXPECT_NE(wire->find("From: Bob <sip:carol@biloxi.com>;tag=456248\r\n"), std::string::npos)
        << *wire;
    EXPECT_NE(wire->find("CSeq: 1827 REGISTER\r\n"), std::string::npos) << *wire;
}

struct DropCase {
    const char* name;
    std::string text;
};

// A message with `count` one-line headers besides the ones the engine reads.
std::string WithExtraHeaders(std::size_t count) {
    std::string text =
        Wire({"INVITE sip:b@example.com SIP/2.0", "Via: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bK1",
              "From: <sip:a@example.com>;tag=1", "To: <sip:b@example.com>",
              "Call-ID: many@192.0.2.1", "CSeq: 1 INVITE"});
    text.resize(text.size() - 2); // the blank line comes after the extra headers
    for (std::size_t i = 0; i < count; ++i)
        text += "X-" + std::to_string(i) + ": 1\r\n";
    return text + "\r\n";
}

TEST(SipParse, DropsMessagesWithoutTheHeadersTheEngineReads) {
    const std::string via = "Via: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bK1";
    const std::string from = "From: <sip:a@example.com>;tag=1";
    const std::string to = "To: <sip:b@example.com>";
    const std::string callId = "Call-ID: drop@192.0.2.1";
    const std::string cseq = "CSeq: 1 INVITE";
    const std::string start = "INVITE sip:b@example.com SIP/2.0";
    const DropCase cases[] = {
        {"no via", Wire({start, from, to, callId, cseq})},
        {"no from", Wire({start, via, to, callId, cseq})},
        {"no to", Wire({start, via, from, callId, cseq})},
        {"no call-id", Wire({start, via, from, to, cseq})},
        {"no cseq", Wire({start, via, from, to, callId})},
        {"cseq without method", Wire({start, via, from, to, callId, "CSeq: 1"})},
        {"response without cseq", Wire({"SIP/2.0 200 OK", via, from, to, callId})},
        {"empty", ""},
        {"dial request number", "5551234"},
        {"start line only", start},
        {"truncated header", start + "\r\nVia: SIP/2.0/UDP"},
        {"binary", std::string("\x00\x01\xff\xfe INVITE\r\n\r\n", 16)},
        {"bad start line", Wire({"INVITE", via, from, to, callId, cseq})},
        {"content-length beyond the datagram",
         Wire({start, via, from, to, callId, cseq, "Content-Type: application/sdp",
               "Content-Length: 500"},
              "v=0\r\n")},
        {"thousands of one-line headers", WithExtraHeaders(8000)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CSipStack::ParseMessage(c.text), nullptr) << c.name;
    }
    // The same headers, all present, parse: the cases above fail for the
    // reason they name.
    EXPECT_NE(CSipStack::ParseMessage(Wire({start, via, from, to, callId, cseq})), nullptr);
    // A long route set and every header a proxy adds are far fewer.
    EXPECT_NE(CSipStack::ParseMessage(WithExtraHeaders(200)), nullptr);
}

TEST(SipMethodMap, MapsTheEightMethodsExactly) {
    const std::pair<const char*, int> cases[] = {
        {"INVITE", 0}, {"REGISTER", 1}, {"BYE", 2},    {"CANCEL", 3}, {"OPTIONS", 4},
        {"INFO", 5},   {"ACK", 6},      {"NOTIFY", 7}, {"invite", 8}, {"SUBSCRIBE", 8},
        {"", 8},       {"INVITEX", 8},  {nullptr, 8},
    };
    for (const auto& [name, index] : cases) {
        EXPECT_EQ(CSipMethodMap::Index(name), index) << Str(name);
    }
}

TEST(SipTextHelper, ReplacesOnlyTheFirstOccurrence) {
    struct Case {
        std::string text, pattern, replacement, want;
        bool replaced;
    };
    const Case cases[] = {
        {"c=IN IP4 {RTP_IP}\r\no=x {RTP_IP}", "{RTP_IP}", "192.0.2.7",
         "c=IN IP4 192.0.2.7\r\no=x {RTP_IP}", true},
        {"expires={EX_VALUE};nat={NAT_TYPE}", "{EX_VALUE}", "300", "expires=300;nat={NAT_TYPE}",
         true},
        {"m=audio {RTP_PORT} RTP/AVP", "{RTP_PORT}", "", "m=audio  RTP/AVP", true},
        {"no placeholder here", "{PTIME}", "60", "no placeholder here", false},
        {"", "{PTIME}", "60", "", false},
        {"abc", "", "x", "abc", false},
        {"{A}", "{A}", std::string(5000, 'z'), std::string(5000, 'z'), true},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(CSipTextHelper::ReplaceFirst(text, c.pattern, c.replacement), c.replaced)
            << c.text;
        EXPECT_EQ(text, c.want);
    }
}

} // namespace

namespace {

TEST(SipParse, ParserDiagnosticsStayOffStandardOutput) {
    CSipStack stack("192.0.2.10");
    testing::internal::CaptureStdout();
    EXPECT_EQ(CSipStack::ParseMessage("5551234"), nullptr); // a dial request, not SIP
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
