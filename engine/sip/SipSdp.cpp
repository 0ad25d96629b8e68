// Reading the remote media description from a message's first body.
#include "engine/sip/SdpGuard.h"
#include "engine/sip/SipStack.h"

#include <osipparser2/osip_parser.h>

#include <climits>
#include <cstdlib>

namespace {

SdpMessagePtr ParseFirstBody(const osip_message_t& message) {
    const auto* body = static_cast<const osip_body_t*>(osip_list_get(&message.bodies, 0));
    if (!body || !body->body) {
        return nullptr;
    }
    const std::optional<std::string> text =
        SdpBodyForParser(std::string_view(body->body, body->length));
    if (!text) {
        return nullptr;
    }
    sdp_message_t* raw = nullptr;
    if (sdp_message_init(&raw) != 0) {
        return nullptr;
    }
    SdpMessagePtr sdp(raw);
    if (sdp_message_parse(raw, text->c_str()) != 0) {
        return nullptr;
    }
    return sdp;
}

const sdp_media_t* FirstMedia(const sdp_message_t& sdp) {
    return static_cast<const sdp_media_t*>(osip_list_get(&sdp.m_medias, 0));
}

// A decimal number as atoi reads it (leading digits), without overflow.
int ReadDecimal(const char* text) {
    if (!text) {
        return 0;
    }
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

bool IsDecimal(const char* text) {
    if (!text || !*text) {
        return false;
    }
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

int CSipStack::GetSdpMediaAddress(const osip_message_t& message, std::string& address, int& port,
                                  std::string& toTag) {
    SdpMessagePtr sdp = ParseFirstBody(message);
    const sdp_media_t* media = sdp ? FirstMedia(*sdp) : nullptr;
    if (!media) {
        return -1;
    }
    // Session-level connection, else the origin's address.
    const char* found = nullptr;
    if (const auto* connection = sdp->c_connection; connection && connection->c_addr) {
        found = connection->c_addr;
    } else {
        found = sdp->o_addr;
    }
    if (!found) {
        return -1; // nothing to send media to
    }
    address = found;
    port = ReadDecimal(media->m_port);
    osip_generic_param_t* tag = nullptr;
    char tagName[] = "tag"; // osip wants a writable name
    if (message.to && osip_generic_param_get_byname(&message.to->gen_params, tagName, &tag) == 0 &&
        tag && tag->gvalue) {
        toTag = tag->gvalue;
    }
    return 0;
}

bool CSipStack::GetSdpPayloadTypes(const osip_message_t& message, std::vector<int>& payloads) {
    SdpMessagePtr sdp = ParseFirstBody(message);
    const sdp_media_t* media = sdp ? FirstMedia(*sdp) : nullptr;
    if (!media) {
        return false;
    }
    std::vector<int> found;
    const int count = osip_list_size(&media->m_payloads);
    for (int i = 0; i < count; ++i) {
        const auto* token = static_cast<const char*>(osip_list_get(&media->m_payloads, i));
        if (IsDecimal(token)) {
            found.push_back(ReadDecimal(token));
        }
    }
    if (found.empty()) {
        return false;
    }
    payloads = std::move(found);
    return true;
}
