#include "engine/sip/SipTemplates.h"

namespace sip_templates {
namespace {

const char kRegisterHead[] =
    "REGISTER sip:111.111.111.111 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP  111.111.111.111:11111 \r\n"
    "From: <sip:11111111111111111111111111111@111.111.111.111:11111>\r\n"
    "To: <sip:11111111111111111111111111111@111.111.111.111:11111>\r\n"
    "Call-ID: 1111111111111111111111111111111111111111111@111.111.111.111\r\n"
    "CSeq: 111 REGISTER\r\n";

const char kAuthorization[] =
    "Authorization: Digest username=\"xxxxxxxx\", realm=\"realmxxxxxxxxxxxx\", algorithm=\"MD5\", "
    "uri=\"sip:user@example.com:xxxx\", nonce=\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\", "
    "response=\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"\r\n";

const char kContactStar[] = "Contact: *\r\n";

const char kContactPlain[] =
    "Contact: <sip:xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx@111.111.111.111:11111;"
    "user=phone;transport=udp>;action=proxy;expires={EX_VALUE};nat={NAT_TYPE};deviceid=1\r\n";

const char kContactCredentials[] =
    "Contact: <sip:11111111111111111111111111111@111.111.111.111:11111;user=phone;transport=udp>;"
    "action=proxy;expires={EX_VALUE};nat={NAT_TYPE};deviceid=1\r\n";

// The original templates end with one blank after the empty line; a
// REGISTER has no body, and the parser complains about that blank on its
// trace output, so it is left out.
const char kRegisterTail[] =
    "User-Agent: Q4-Vespro-v7.5\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

const char kInviteHeadFirst[] =
    "INVITE sip:11111111111111111111111111111@111.111.111.111:11111;user=phone SIP/2.0\r\n"
    "Via: SIP/2.0/UDP  111.111.111.111:11111\r\n"
    "From: <sip:11111111111111111111111111111@111.111.111.111:11111>\r\n"
    "To: <sip:11111111111111111111111111111@111.111.111.111:11111;user=phone>\r\n"
    "Call-ID: 111111111111111111111111111111111111111111111111111111111111111111111111@111.111.111.111\r\n";

const char kInviteHeadRest[] =
    "Max-Forwards: 70\r\n"
    "Contact: <sip:11111111111111111111111111111@111.111.111.111:11111>\r\n"
    "User-Agent: Q4-Vespro-v7.5\r\n"
    "DeviceID: 1\r\n";

const char kProxyAuthorization[] =
    "Proxy-Authorization: Digest username=\"xxxxxxxx\", realm=\"realmxxxxxxxxxxxx\", algorithm=\"MD5\", "
    "uri=\"sip:user@example.com:xxxx;user=phone\", nonce=\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\", "
    "response=\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"\r\n";

const char kInviteBody[] =
    "Content-Type: application/sdp\r\n"
    "Content-Length: 111\r\n"
    "\r\n"
    "v=0\r\n"
    "o=DUV-OZ-IzorOvadu 0 0 IN IP4 111.111.111.111\r\n"
    "s=SIP Call\r\n"
    "c=IN IP4 111.111.111.111\r\n"
    "t=0 0\r\n"
    "m=audio 11111 RTP/AVP 4 0 8 101\r\n"
    "a=rtpmap:4 G723/8000\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:2 G726-32/8000\r\n"
    "a=rtpmap:18 G729/8000\r\n"
    "a=fmtp:101 0-16\r\n"
    " ";

const char kSdp[] =
    "v=0\r\n"
    "o=SIP-QOV-UserAgent 0 0 IN IP4 {RTP_IP}\r\n"
    "s=SIP Call\r\n"
    "c=IN IP4 {RTP_IP}\r\n"
    "t=0 0\r\n"
    "m=audio {RTP_PORT} RTP/AVP {CODEC_LIST} {TELEPHONE_EVENT}\r\n"
    "a=rtpmap:4 G723/8000\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:18 G729/8000/1\r\n"
    "a=rtpmap:{TELEPHONE_EVENT} telephone-event/8000\r\n"
    "a=fmtp:{TELEPHONE_EVENT} 0-15\r\n"
    "a=ptime:{PTIME}\r\n";

}  // namespace

const std::string& Register(bool withExpiry, bool withCredentials) {
    static const std::string texts[4] = {
        std::string(kRegisterHead) + kContactStar + kRegisterTail,
        std::string(kRegisterHead) + kAuthorization + kContactStar + kRegisterTail,
        std::string(kRegisterHead) + kContactPlain + kRegisterTail,
        std::string(kRegisterHead) + kAuthorization + kContactCredentials + kRegisterTail,
    };
    return texts[(withExpiry ? 2 : 0) + (withCredentials ? 1 : 0)];
}

const std::string& Invite(bool withCredentials) {
    static const std::string first =
        std::string(kInviteHeadFirst) + "CSeq: 101 INVITE\r\n" + kInviteHeadRest + kInviteBody;
    static const std::string again = std::string(kInviteHeadFirst) + "CSeq: 102 INVITE\r\n" +
                                     kInviteHeadRest + kProxyAuthorization + kInviteBody;
    return withCredentials ? again : first;
}

const std::string& Sdp() {
    static const std::string text = kSdp;
    return text;
}

}  // namespace sip_templates
