#include "engine/sip/RemoteSdp.h"

#include "engine/sip/OsipPtr.h"
#include "engine/sip/SdpGuard.h"

#include <osipparser2/osip_parser.h>

#include <charconv>
#include <string_view>

namespace {

bool EqualNoCase(const char* a, std::string_view b) {
    if (!a)
        return false;
    std::string_view left(a);
    if (left.size() != b.size())
        return false;
    for (std::size_t i = 0; i < b.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(left[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool IsSdpType(const osip_content_type_t* type) {
    return type && EqualNoCase(type->type, "application") && EqualNoCase(type->subtype, "sdp");
}

// The SDP text of the message: a single body typed SDP or untyped, else
// the application/sdp part of a multipart body.
const osip_body_t* FindSdpBody(const osip_message_t& message) {
    const int count = osip_list_size(&message.bodies);
    const bool multipart =
        message.content_type && EqualNoCase(message.content_type->type, "multipart");
    for (int i = 0; i < count; ++i) {
        const auto* body = static_cast<const osip_body_t*>(osip_list_get(&message.bodies, i));
        if (!body || !body->body)
            continue;
        if (multipart ? IsSdpType(body->content_type)
                      : !message.content_type || IsSdpType(message.content_type))
            return body;
    }
    return nullptr;
}

// A whole decimal number in 0..65535; -1 otherwise.
int ReadNumber(const char* text) {
    if (!text)
        return -1;
    const std::string_view view(text);
    int value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end != view.data() + view.size() || value < 0 || value > 65535)
        return -1;
    return value;
}

std::vector<std::string> Formats(const sdp_media_t& media) {
    std::vector<std::string> out;
    const int count = osip_list_size(&media.m_payloads);
    for (int i = 0; i < count; ++i)
        if (const auto* token = static_cast<const char*>(osip_list_get(&media.m_payloads, i)))
            out.emplace_back(token);
    return out;
}

// The direction named among the attributes; none when no attribute names one.
std::optional<SdpDirection> Direction(const osip_list_t& attributes) {
    const int count = osip_list_size(&attributes);
    for (int i = 0; i < count; ++i) {
        const auto* attribute = static_cast<const sdp_attribute_t*>(osip_list_get(&attributes, i));
        if (!attribute || !attribute->a_att_field)
            continue;
        if (EqualNoCase(attribute->a_att_field, "sendonly"))
            return SdpDirection::SendOnly;
        if (EqualNoCase(attribute->a_att_field, "recvonly"))
            return SdpDirection::RecvOnly;
        if (EqualNoCase(attribute->a_att_field, "inactive"))
            return SdpDirection::Inactive;
        if (EqualNoCase(attribute->a_att_field, "sendrecv"))
            return SdpDirection::SendRecv;
    }
    return std::nullopt;
}

// The payload type an "a=rtpmap:<pt> telephone-event/..." names; -1 without one.
int TelephoneEventType(const sdp_media_t& media) {
    const int count = osip_list_size(&media.a_attributes);
    for (int i = 0; i < count; ++i) {
        const auto* attribute =
            static_cast<const sdp_attribute_t*>(osip_list_get(&media.a_attributes, i));
        if (!attribute || !EqualNoCase(attribute->a_att_field, "rtpmap") || !attribute->a_att_value)
            continue;
        const std::string_view value(attribute->a_att_value);
        const std::size_t space = value.find(' ');
        if (space == std::string_view::npos)
            continue;
        std::string name(value.substr(space + 1, value.find('/', space) - space - 1));
        if (!EqualNoCase(name.c_str(), "telephone-event"))
            continue;
        const int type = ReadNumber(std::string(value.substr(0, space)).c_str());
        if (type >= 0 && type <= 127)
            return type;
    }
    return -1;
}

// Reads the audio line's connection: its own, else the session's, else
// the origin's address.
void ReadConnection(const sdp_message_t& sdp, const sdp_media_t& media, RemoteSdp& out) {
    const auto* own = static_cast<const sdp_connection_t*>(osip_list_get(&media.c_connections, 0));
    const sdp_connection_t* connection = own && own->c_addr ? own : sdp.c_connection;
    if (connection && connection->c_addr) {
        out.address = connection->c_addr;
        out.ipv6 = EqualNoCase(connection->c_addrtype, "IP6");
    } else if (sdp.o_addr) {
        out.address = sdp.o_addr;
        out.ipv6 = EqualNoCase(sdp.o_addrtype, "IP6");
    }
}

void ReadAudio(const sdp_message_t& sdp, const sdp_media_t& media, RemoteSdp& out) {
    for (const std::string& format : out.lines[out.audioLine].formats)
        if (const int type = ReadNumber(format.c_str()); type >= 0 && type <= 127)
            out.payloads.push_back(type);
    out.port = ReadNumber(media.m_port);
    out.telephoneEvent = TelephoneEventType(media);
    out.direction = Direction(media.a_attributes)
                        .value_or(Direction(sdp.a_attributes).value_or(SdpDirection::SendRecv));
    ReadConnection(sdp, media, out);
}

} // namespace

bool RemoteSdp::StopsOurSending() const {
    return address == "0.0.0.0" || direction == SdpDirection::SendOnly ||
           direction == SdpDirection::Inactive;
}

std::optional<RemoteSdp> ReadRemoteSdp(const osip_message_t& message) {
    const osip_body_t* body = FindSdpBody(message);
    if (!body)
        return std::nullopt;
    // A part of a multipart body comes without the line end that goes with
    // the boundary after it.
    std::string whole(body->body, body->length);
    if (!whole.empty() && whole.back() != '\n')
        whole += "\r\n";
    const std::optional<std::string> text = SdpBodyForParser(whole);
    if (!text)
        return std::nullopt;
    sdp_message_t* raw = nullptr;
    if (sdp_message_init(&raw) != 0)
        return std::nullopt;
    SdpMessagePtr sdp(raw);
    if (sdp_message_parse(raw, text->c_str()) != 0)
        return std::nullopt;
    RemoteSdp out;
    const int count = osip_list_size(&raw->m_medias);
    for (int i = 0; i < count; ++i) {
        const auto* media = static_cast<const sdp_media_t*>(osip_list_get(&raw->m_medias, i));
        if (!media)
            continue;
        out.lines.push_back({media->m_media ? media->m_media : "",
                             media->m_proto ? media->m_proto : "", Formats(*media)});
        if (out.audioLine < 0 && EqualNoCase(media->m_media, "audio") &&
            ReadNumber(media->m_port) > 0 && !out.lines.back().formats.empty()) {
            out.audioLine = static_cast<int>(out.lines.size()) - 1;
            ReadAudio(*raw, *media, out);
        }
    }
    return out;
}

std::string AnswerSdp(const std::string& ours, const RemoteSdp& offer) {
    std::string mine = ours;
    switch (offer.direction) {
    case SdpDirection::SendOnly:
        mine += "a=recvonly\r\n";
        break;
    case SdpDirection::RecvOnly:
        mine += "a=sendonly\r\n";
        break;
    case SdpDirection::Inactive:
        mine += "a=inactive\r\n";
        break;
    case SdpDirection::SendRecv:
        break;
    }
    if (offer.lines.size() <= 1 || !offer.HasAudio())
        return mine;
    const std::size_t audioAt = mine.find("m=");
    if (audioAt == std::string::npos)
        return mine;
    std::string answer = mine.substr(0, audioAt);
    for (std::size_t i = 0; i < offer.lines.size(); ++i) {
        if (static_cast<int>(i) == offer.audioLine) {
            answer += mine.substr(audioAt);
            continue;
        }
        const RemoteSdp::MediaLine& line = offer.lines[i];
        answer += "m=" + line.media + " 0 " + line.proto;
        for (const std::string& format : line.formats)
            answer += " " + format;
        answer += "\r\n";
    }
    return answer;
}
