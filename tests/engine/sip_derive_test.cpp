// Responses, ACK, CANCEL, BYE and the 200 OK that the engine derives from
// stored messages, checked header by header; the SDP readers.
#include "engine/sip/RemoteSdp.h"
#include "engine/sip/SipStack.h"
#include "tests/engine/SipTestText.h"

#include <gtest/gtest.h>

namespace {

using siptest::FromList;
using siptest::HeaderText;
using siptest::UriText;
using siptest::ViaList;
using siptest::Wire;

OsipMessagePtr Parse(const std::string& text) {
    OsipMessagePtr m = CSipStack::ParseMessage(text);
    EXPECT_NE(m, nullptr) << text;
    return m;
}

// Serialises a built message and parses it back, as the peer would see it.
OsipMessagePtr OnTheWire(OsipMessagePtr built) {
    EXPECT_NE(built, nullptr);
    if (!built) {
        return nullptr;
    }
    const auto wire = CSipStack::Serialize(*built);
    EXPECT_TRUE(wire.has_value());
    return wire ? Parse(*wire) : nullptr;
}

const std::string kInviteVias[] = {
    "Via: SIP/2.0/UDP 192.0.2.20:5060;branch=z9hG4bKfirst",
    "Via: SIP/2.0/UDP 192.0.2.21;branch=z9hG4bKsecond;received=192.0.2.99",
    "Via: SIP/2.0/UDP 192.0.2.22:5070;branch=z9hG4bKthird",
};

// An incoming INVITE through a proxy that records its route.
std::string IncomingInvite(std::string_view body, bool withContentType = true) {
    std::string headers = "INVITE sip:1000@192.0.2.10:5060 SIP/2.0\r\n";
    for (const auto& via : kInviteVias) {
        headers += via + "\r\n";
    }
    headers += "Record-Route: <sip:proxy-a.example.com;lr>\r\n"
               "Record-Route: <sip:proxy-b.example.com;lr>\r\n"
               "From: \"Carol\" <sip:5551234@example.com>;tag=c4r01\r\n"
               "To: <sip:1000@example.com>\r\n"
               "Call-ID: in-call-7@192.0.2.20\r\n"
               "CSeq: 77 INVITE\r\n"
               "Contact: <sip:5551234@192.0.2.20:5060>\r\n";
    if (withContentType) {
        headers += "Content-Type: application/sdp\r\n";
    }
    headers += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return headers + std::string(body);
}

TEST(SipBuildResponse, WritesStatusLineHeadersInOrderAndTheCodesExtras) {
    CSipStack stack("192.0.2.10");
    OsipMessagePtr request = Parse(IncomingInvite(""));
    ASSERT_NE(request, nullptr);
    const std::string common =
        "Via: SIP/2.0/UDP 192.0.2.20:5060;branch=z9hG4bKfirst\r\n"
        "Via: SIP/2.0/UDP 192.0.2.21;branch=z9hG4bKsecond;received=192.0.2.99\r\n"
        "Via: SIP/2.0/UDP 192.0.2.22:5070;branch=z9hG4bKthird\r\n"
        "To: <sip:1000@example.com>\r\n"
        "From: \"Carol\" <sip:5551234@example.com>;tag=c4r01\r\n"
        "Call-ID: in-call-7@192.0.2.20\r\n"
        "CSeq: 77 INVITE\r\n";
    const std::string extra200 =
        "Contact: <sip:192.0.2.10:5060;user=phone;transport=udp>;action=proxy;expires=300\r\n"
        "Expires: 300\r\n";
    const std::string end = "Content-Length: 0\r\n\r\n";
    const struct {
        const char* status;
        int code;
        std::string extra;
    } cases[] = {
        {"SIP/2.0 100 Trying", 100, ""},
        {"SIP/2.0 180 Ringing", 180, ""},
        {"SIP/2.0 200 OK", 200, extra200},
        {"SIP/2.0 200 OK", 1000, ""},
        {"SIP/2.0 486 Busy Here", 486, ""},
        {"SIP/2.0 487 Request Terminated", 487, ""},
        {"SIP/2.0 488 Not Acceptable Here", 488, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stack.BuildResponse(*request, c.status, c.code),
                  std::string(c.status) + "\r\n" + common + c.extra + end)
            << c.code;
    }
    // The Contact names our SIP port; our tag goes into a To that has none,
    // and extra lines stand before Content-Length.
    stack.SetLocalSipPort(5070);
    EXPECT_NE(stack.BuildResponse(*request, "SIP/2.0 200 OK", 200)
                  .find("<sip:192.0.2.10:5070;user=phone"),
              std::string::npos);
    const std::string tagged =
        stack.BuildResponse(*request, "SIP/2.0 180 Ringing", 180, "ours1", "Allow: INVITE\r\n");
    EXPECT_NE(tagged.find("To: <sip:1000@example.com>;tag=ours1\r\n"), std::string::npos);
    EXPECT_NE(tagged.find("Allow: INVITE\r\nContent-Length: 0\r\n"), std::string::npos);
}

TEST(SipBuildResponse, ResponseParsesBackAndMatchesTheRequest) {
    CSipStack stack("192.0.2.10");
    OsipMessagePtr request = Parse(IncomingInvite(""));
    ASSERT_NE(request, nullptr);
    OsipMessagePtr response = Parse(stack.BuildResponse(*request, "SIP/2.0 486 Busy Here", 486));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->status_code, 486);
    EXPECT_EQ(ViaList(*response), ViaList(*request));
    EXPECT_EQ(HeaderText(response->to, &osip_to_to_str), "<sip:1000@example.com>");
    EXPECT_EQ(HeaderText(response->cseq, &osip_cseq_to_str), "77 INVITE");
}

// A 2xx to our INVITE as a proxy that records its route hands it back.
std::string OkToOurInvite() {
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 192.0.2.50\r\ns=-\r\nc=IN IP4 192.0.2.50\r\n"
                            "t=0 0\r\nm=audio 4000 RTP/AVP 18 101\r\n";
    return Wire({"SIP/2.0 200 OK", "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bKcall42",
                 "Record-Route: <sip:A.example.com;lr>", "Record-Route: <sip:B.example.com;lr>",
                 "From: <sip:1000@proxy.example.com:5060>;tag=call42",
                 "To: <sip:5551234@proxy.example.com:5060;user=phone>;tag=callee9",
                 "Call-ID: call42@192.0.2.10", "CSeq: 101 INVITE",
                 "Contact: <sip:5551234@192.0.2.50:5062>", "Content-Type: application/sdp",
                 "Content-Length: " + std::to_string(sdp.size())},
                sdp);
}

TEST(SipDerive, AckForA2xxRoutesBackThroughTheRecordedRouteToTheContact) {
    CSipStack stack("192.0.2.10");
    OsipMessagePtr ok = Parse(OkToOurInvite());
    ASSERT_NE(ok, nullptr);
    OsipMessagePtr ack = OnTheWire(stack.BuildAck(*ok, "proxy.example.com", 5060, "5551234"));
    ASSERT_NE(ack, nullptr);
    EXPECT_STREQ(ack->sip_method, "ACK");
    EXPECT_EQ(UriText(ack->req_uri), "sip:5551234@proxy.example.com:5060");
    EXPECT_EQ(HeaderText(ack->cseq, &osip_cseq_to_str), "101 ACK");
    EXPECT_EQ(HeaderText(ack->from, &osip_from_to_str),
              "<sip:1000@proxy.example.com:5060>;tag=call42");
    EXPECT_EQ(HeaderText(ack->to, &osip_to_to_str),
              "<sip:5551234@proxy.example.com:5060;user=phone>;tag=callee9");
    EXPECT_EQ(HeaderText(ack->call_id, &osip_call_id_to_str), "call42@192.0.2.10");
    EXPECT_EQ(ViaList(*ack), "SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bKcall42");
    EXPECT_EQ(FromList(ack->routes), "<sip:B.example.com;lr> | <sip:A.example.com;lr> | "
                                     "<sip:5551234@192.0.2.50:5062>");
    EXPECT_EQ(FromList(ack->contacts), "<sip:5551234@192.0.2.50:5062>");
    EXPECT_EQ(FromList(ack->record_routes), "");
    EXPECT_EQ(osip_list_size(&ack->bodies), 0);
    EXPECT_STREQ(ack->content_length ? ack->content_length->value : "0", "0");
}

TEST(SipDerive, AckWithoutUserOrContactHasNeither) {
    CSipStack stack("192.0.2.10");
    OsipMessagePtr busy =
        Parse(Wire({"SIP/2.0 486 Busy Here", "Via: SIP/2.0/UDP 192.0.2.10;branch=z9hG4bK9",
                    "From: <sip:1000@p.example.com>;tag=9", "To: <sip:555@p.example.com>;tag=b",
                    "Call-ID: c9@192.0.2.10", "CSeq: 101 INVITE", "Content-Length: 0"}));
    ASSERT_NE(busy, nullptr);
    OsipMessagePtr ack = OnTheWire(stack.BuildAck(*busy, "p.example.com", 5070, ""));
    ASSERT_NE(ack, nullptr);
    EXPECT_EQ(UriText(ack->req_uri), "sip:p.example.com:5070");
    EXPECT_EQ(FromList(ack->routes), "");
    EXPECT_EQ(FromList(ack->contacts), "");
    EXPECT_EQ(HeaderText(ack->cseq, &osip_cseq_to_str), "101 ACK");
}

TEST(SipDerive, ByeFromThe2xxUsesTheGivenCSeqAndMayOmitTheUser) {
    CSipStack stack("192.0.2.10");
    OsipMessagePtr ok = Parse(OkToOurInvite());
    ASSERT_NE(ok, nullptr);
    for (const std::string user : {"5551234", ""}) {
        OsipMessagePtr bye = OnTheWire(stack.BuildBye(*ok, "proxy.example.com", 5060, user, 102));
        ASSERT_NE(bye, nullptr);
        EXPECT_STREQ(bye->sip_method, "BYE");
        // The device in the call: the 2xx's Contact.
        EXPECT_EQ(UriText(bye->req_uri), "sip:5551234@192.0.2.50:5062");
        EXPECT_EQ(HeaderText(bye->cseq, &osip_cseq_to_str), "102 BYE");
        EXPECT_EQ(HeaderText(bye->to, &osip_to_to_str),
                  "<sip:5551234@proxy.example.com:5060;user=phone>;tag=callee9");
        EXPECT_EQ(HeaderText(bye->call_id, &osip_call_id_to_str), "call42@192.0.2.10");
        EXPECT_EQ(FromList(bye->routes), "<sip:B.example.com;lr> | <sip:A.example.com;lr> | "
                                         "<sip:5551234@192.0.2.50:5062>");
        EXPECT_EQ(FromList(bye->contacts), "");
        EXPECT_EQ(osip_list_size(&bye->bodies), 0);
    }
    // A 2xx without a Contact: the BYE goes to the number at the proxy.
    osip_list_special_free(&ok->contacts, reinterpret_cast<void (*)(void*)>(&osip_contact_free));
    for (const std::string user : {"5551234", ""}) {
        OsipMessagePtr bye = OnTheWire(stack.BuildBye(*ok, "proxy.example.com", 5060, user, 102));
        ASSERT_NE(bye, nullptr);
        EXPECT_EQ(UriText(bye->req_uri), user.empty() ? "sip:proxy.example.com:5060"
                                                      : "sip:5551234@proxy.example.com:5060");
    }
}

TEST(SipDerive, CancelKeepsRecordRoutesAndAppendsTheInvitesContact) {
    CSipStack stack("192.0.2.10");
    const std::string sdp =
        "v=0\r\no=- 0 0 IN IP4 192.0.2.10\r\ns=-\r\nc=IN IP4 192.0.2.10\r\nt=0 0\r\n"
        "m=audio 16386 RTP/AVP 18 101\r\n";
    OsipMessagePtr invite = Parse(
        Wire({"INVITE sip:5551234@proxy.example.com:5060;user=phone SIP/2.0",
              "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bKcall42",
              "Record-Route: <sip:A.example.com;lr>",
              "From: <sip:1000@proxy.example.com:5060>;tag=call42",
              "To: <sip:5551234@proxy.example.com:5060;user=phone>", "Call-ID: call42@192.0.2.10",
              "CSeq: 101 INVITE", "Contact: <sip:1000@192.0.2.10:5060>",
              "Content-Type: application/sdp", "Content-Length: " + std::to_string(sdp.size())},
             sdp));
    ASSERT_NE(invite, nullptr);
    OsipMessagePtr cancel =
        OnTheWire(stack.BuildCancel(*invite, "proxy.example.com", 5060, "5551234"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_STREQ(cancel->sip_method, "CANCEL");
    EXPECT_EQ(UriText(cancel->req_uri), "sip:5551234@proxy.example.com:5060");
    EXPECT_EQ(HeaderText(cancel->cseq, &osip_cseq_to_str), "101 CANCEL");
    EXPECT_EQ(ViaList(*cancel), "SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bKcall42");
    EXPECT_EQ(HeaderText(cancel->to, &osip_to_to_str),
              "<sip:5551234@proxy.example.com:5060;user=phone>");
    EXPECT_EQ(FromList(cancel->record_routes),
              "<sip:A.example.com;lr> | <sip:1000@192.0.2.10:5060>");
    EXPECT_EQ(FromList(cancel->routes), "");
    // The INVITE's body stays behind; a CANCEL carries none.
    EXPECT_EQ(osip_list_size(&cancel->bodies), 0);
    EXPECT_EQ(cancel->content_type, nullptr);
}

TEST(SipDerive, BuildersRefuseAnEmptyHost) {
    CSipStack stack("192.0.2.10");
    OsipMessagePtr ok = Parse(OkToOurInvite());
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(stack.BuildAck(*ok, "", 5060, "u"), nullptr);
    EXPECT_EQ(stack.BuildBye(*ok, "", 5060, "u", 2), nullptr);
    EXPECT_EQ(stack.BuildCancel(*ok, "", 5060, "u"), nullptr);
}

TEST(SipDerive, InviteOkCopiesTheBodyAndRouteSet) {
    CSipStack stack("192.0.2.10");
    const std::string ourSdp = "v=0\r\no=SIP-QOV-UserAgent 0 0 IN IP4 192.0.2.10\r\ns=SIP Call\r\n"
                               "c=IN IP4 192.0.2.10\r\nt=0 0\r\nm=audio 16388 RTP/AVP 18 101\r\n"
                               "a=ptime:60\r\n";
    OsipMessagePtr invite = Parse(IncomingInvite(ourSdp));
    ASSERT_NE(invite, nullptr);
    OsipMessagePtr ok =
        OnTheWire(stack.BuildInviteOk(*invite, "ours1", "<sip:1000@192.0.2.10:5070>"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->status_code, 200);
    EXPECT_STREQ(ok->reason_phrase, "OK");
    EXPECT_EQ(ok->sip_method, nullptr);
    EXPECT_EQ(HeaderText(ok->cseq, &osip_cseq_to_str), "77 INVITE");
    EXPECT_EQ(ViaList(*ok), ViaList(*invite));
    EXPECT_EQ(HeaderText(ok->from, &osip_from_to_str),
              "\"Carol\" <sip:5551234@example.com>;tag=c4r01");
    // Our tag forms the dialog; our own Contact; the route set unchanged.
    EXPECT_EQ(HeaderText(ok->to, &osip_to_to_str), "<sip:1000@example.com>;tag=ours1");
    EXPECT_EQ(FromList(ok->contacts), "<sip:1000@192.0.2.10:5070>");
    EXPECT_EQ(FromList(ok->record_routes), "<sip:proxy-a.example.com;lr> | "
                                           "<sip:proxy-b.example.com;lr>");
    EXPECT_EQ(HeaderText(ok->content_type, &osip_content_type_to_str), "application/sdp");
    const auto* body = static_cast<const osip_body_t*>(osip_list_get(&ok->bodies, 0));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(std::string(body->body, body->length), ourSdp);
    EXPECT_EQ(std::string(ok->content_length->value), std::to_string(ourSdp.size()));
}

TEST(SipDerive, InviteOkNeedsABodyAndAContentType) {
    CSipStack stack("192.0.2.10");
    OsipMessagePtr noBody = Parse(IncomingInvite(""));
    OsipMessagePtr noType = Parse(IncomingInvite("v=0\r\n", false));
    ASSERT_NE(noBody, nullptr);
    ASSERT_NE(noType, nullptr);
    EXPECT_EQ(stack.BuildInviteOk(*noBody), nullptr);
    EXPECT_EQ(stack.BuildInviteOk(*noType), nullptr);
}

struct SdpCase {
    const char* name;
    std::string sdp; // "" = no body at all
    bool hasAudio;
    std::string address;
    int port;
    std::vector<int> payloads;
};

TEST(SipSdp, ReadsAddressPortAndPayloadsOfTheAudioLine) {
    const SdpCase cases[] = {
        {"session connection",
         "v=0\r\no=- 1 1 IN IP4 198.51.100.1\r\ns=-\r\nc=IN IP4 192.0.2.50\r\nt=0 0\r\n"
         "m=audio 4000 RTP/AVP 18 4 101\r\n",
         true,
         "192.0.2.50",
         4000,
         {18, 4, 101}},
        {"connection only in media section",
         "v=0\r\no=- 1 1 IN IP4 198.51.100.1\r\ns=-\r\nt=0 0\r\nm=audio 4002 RTP/AVP 0\r\n"
         "c=IN IP4 192.0.2.99\r\n",
         true,
         "192.0.2.99",
         4002,
         {0}},
        {"second media line ignored",
         "v=0\r\no=- 1 1 IN IP4 198.51.100.1\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\n"
         "m=audio 5004 RTP/AVP 8\r\nm=video 5006 RTP/AVP 96\r\n",
         true,
         "192.0.2.5",
         5004,
         {8}},
        {"hold address",
         "v=0\r\no=- 1 2 IN IP4 198.51.100.1\r\ns=-\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
         "m=audio 4000 RTP/AVP 0 101\r\n",
         true,
         "0.0.0.0",
         4000,
         {0, 101}},
        {"non-numeric payload skipped",
         "v=0\r\no=- 1 1 IN IP4 198.51.100.1\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\n"
         "m=audio 4000 RTP/AVP abc 18\r\n",
         true,
         "192.0.2.5",
         4000,
         {18}},
        {"no media line",
         "v=0\r\no=- 1 1 IN IP4 198.51.100.1\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\n",
         false,
         "",
         0,
         {}},
        {"not sdp", "Messages-Waiting: yes\r\n", false, "", 0, {}},
        {"no body", "", false, "", 0, {}},
    };
    for (const auto& c : cases) {
        const std::string text =
            c.sdp.empty() ? Wire({"SIP/2.0 200 OK", "Via: SIP/2.0/UDP 192.0.2.10;branch=z9hG4bK1",
                                  "From: <sip:a@x>;tag=1", "To: <sip:b@x>;tag=t0", "Call-ID: sdp@x",
                                  "CSeq: 1 INVITE", "Content-Length: 0"})
                          : Wire({"SIP/2.0 200 OK", "Via: SIP/2.0/UDP 192.0.2.10;branch=z9hG4bK1",
                                  "From: <sip:a@x>;tag=1", "To: <sip:b@x>;tag=t0", "Call-ID: sdp@x",
                                  "CSeq: 1 INVITE", "Content-Type: application/sdp",
                                  "Content-Length: " + std::to_string(c.sdp.size())},
                                 c.sdp);
        OsipMessagePtr m = Parse(text);
        ASSERT_NE(m, nullptr) << c.name;
        const std::optional<RemoteSdp> sdp = ReadRemoteSdp(*m);
        ASSERT_EQ(sdp && sdp->HasAudio(), c.hasAudio) << c.name;
        if (!c.hasAudio)
            continue;
        EXPECT_EQ(sdp->address, c.address) << c.name;
        EXPECT_EQ(sdp->port, c.port) << c.name;
        EXPECT_EQ(sdp->payloads, c.payloads) << c.name;
    }
}

TEST(SipSdp, MultipartBodyGivesTheSdpOfItsFirstPart) {
    const std::string sdp =
        "v=0\r\no=- 1 1 IN IP4 192.0.2.5\r\ns=-\r\nc=IN IP4 192.0.2.6\r\nt=0 0\r\n"
        "m=audio 4000 RTP/AVP 0 18\r\n";
    const std::string body = "--boundary42\r\nContent-Type: application/sdp\r\n\r\n" + sdp +
                             "\r\n--boundary42\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
                             "--boundary42--\r\n";
    OsipMessagePtr m = Parse(
        Wire({"INVITE sip:1000@192.0.2.10 SIP/2.0", "Via: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bKmp",
              "From: <sip:a@example.com>;tag=1", "To: <sip:1000@example.com>",
              "Call-ID: mpart01@192.0.2.1", "CSeq: 1 INVITE",
              "Content-Type: multipart/mixed;boundary=boundary42",
              "Content-Length: " + std::to_string(body.size())},
             body));
    ASSERT_NE(m, nullptr);
    const std::optional<RemoteSdp> read = ReadRemoteSdp(*m);
    ASSERT_TRUE(read && read->HasAudio());
    EXPECT_EQ(read->address, "192.0.2.6");
    EXPECT_EQ(read->port, 4000);
    EXPECT_EQ(read->payloads, (std::vector<int>{0, 18}));
}

} // namespace
