#include "engine/sip/SipMessageEdit.h"

#include "engine/sip/SipStack.h"

#include <cstdlib>

#include <osipparser2/osip_parser.h>

namespace sip_edit {

void SetUri(osip_uri_t* uri, const std::string* user, const std::string* host, const int* port) {
    if (!uri)
        return;
    if (user) {
        if (user->empty()) {
            osip_free(uri->username);
            uri->username = nullptr;
        } else {
            OsipAssign(uri->username, *user);
        }
    }
    if (host)
        OsipAssign(uri->host, *host);
    if (port)
        OsipAssign(uri->port, std::to_string(*port));
}

void SetCallId(osip_message_t* message, const std::string& number, const std::string& host) {
    if (!message->call_id)
        return;
    OsipAssign(message->call_id->number, number);
    OsipAssign(message->call_id->host, host);
}

void SetCSeqNumber(osip_message_t* message, int number) {
    if (message->cseq)
        OsipAssign(message->cseq->number, std::to_string(number));
}

bool ReplaceBody(osip_message_t* message, const std::string& text) {
    osip_list_special_free(&message->bodies, reinterpret_cast<void (*)(void*)>(&osip_body_free));
    if (osip_message_set_body(message, text.data(), text.size()) != 0)
        return false;
    if (message->content_length)
        OsipAssign(message->content_length->value, std::to_string(text.size()));
    return true;
}

bool ReplaceBodyWithSdp(osip_message_t* message, const std::string& sdp) {
    if (message->content_type) {
        osip_content_type_free(message->content_type);
        message->content_type = nullptr;
    }
    return osip_message_set_content_type(message, "application/sdp") == 0 &&
           ReplaceBody(message, sdp);
}

bool SetRequestUri(osip_message_t* message, const std::string& uri) {
    osip_uri_t* parsed = nullptr;
    if (osip_uri_init(&parsed) != 0)
        return false;
    if (osip_uri_parse(parsed, uri.c_str()) != 0) {
        osip_uri_free(parsed);
        return false;
    }
    osip_uri_free(message->req_uri);
    message->req_uri = parsed;
    return true;
}

std::string FirstBody(osip_message_t* message) {
    osip_body_t* body = nullptr;
    if (osip_message_get_body(message, 0, &body) < 0 || !body || !body->body)
        return {};
    return std::string(body->body, body->length);
}

std::string CallIdNumber(const osip_message_t* m) {
    return m && m->call_id && m->call_id->number ? m->call_id->number : "";
}

std::string CSeqMethod(const osip_message_t* m) {
    return m && m->cseq && m->cseq->method ? m->cseq->method : "";
}

int CSeqNumber(const osip_message_t* m) {
    return m && m->cseq && m->cseq->number ? std::atoi(m->cseq->number) : 0;
}

std::string ToUser(const osip_message_t* m) {
    return m && m->to && m->to->url && m->to->url->username ? m->to->url->username : "";
}

namespace {

std::string GenericParam(const osip_list_t* params, const char* name) {
    osip_generic_param_t* param = nullptr;
    if (osip_generic_param_get_byname(const_cast<osip_list_t*>(params), const_cast<char*>(name),
                                      &param) != 0 ||
        !param || !param->gvalue)
        return {};
    return param->gvalue;
}

std::string ToText(char* text) {
    OsipStringPtr owned(text);
    return text ? std::string(text) : std::string();
}

} // namespace

void SetTopBranch(osip_message_t* message, const std::string& branch) {
    auto* via = static_cast<osip_via_t*>(osip_list_get(&message->vias, 0));
    if (!via)
        return;
    osip_generic_param_t* param = nullptr;
    char name[] = "branch";
    if (osip_via_param_get_byname(via, name, &param) == 0 && param)
        OsipAssign(param->gvalue, branch);
    else
        osip_via_set_branch(via, osip_strdup(branch.c_str()));
}

void SetTopViaAddress(osip_message_t* message, const std::string& host, int port) {
    auto* via = static_cast<osip_via_t*>(osip_list_get(&message->vias, 0));
    if (!via)
        return;
    OsipAssign(via->host, host);
    OsipAssign(via->port, std::to_string(port));
}

void SetToTag(osip_message_t* message, const std::string& tag) {
    if (message->to && !tag.empty() && ToTag(message).empty())
        osip_to_set_tag(message->to, osip_strdup(tag.c_str()));
}

std::string TopBranch(const osip_message_t* m) {
    const auto* via = m ? static_cast<const osip_via_t*>(osip_list_get(&m->vias, 0)) : nullptr;
    return via ? GenericParam(&via->via_params, "branch") : "";
}

std::string FromTag(const osip_message_t* m) {
    return m && m->from ? GenericParam(&m->from->gen_params, "tag") : "";
}

std::string ToTag(const osip_message_t* m) {
    return m && m->to ? GenericParam(&m->to->gen_params, "tag") : "";
}

std::string ContactUri(const osip_message_t* m) {
    const auto* contact =
        m ? static_cast<const osip_contact_t*>(osip_list_get(&m->contacts, 0)) : nullptr;
    char* text = nullptr;
    if (!contact || !contact->url || osip_uri_to_str(contact->url, &text) != 0)
        return {};
    return ToText(text);
}

std::vector<std::string> RecordRoutes(const osip_message_t* m, bool reversed) {
    std::vector<std::string> routes;
    const int count = osip_list_size(&m->record_routes);
    for (int n = 0; n < count; ++n) {
        const int i = reversed ? count - 1 - n : n;
        char* text = nullptr;
        const auto* route =
            static_cast<const osip_record_route_t*>(osip_list_get(&m->record_routes, i));
        if (route && osip_record_route_to_str(route, &text) == 0)
            routes.push_back(ToText(text));
    }
    return routes;
}

std::string Serialise(osip_message_t* message) {
    if (!message)
        return {};
    return CSipStack::Serialize(*message).value_or("");
}

} // namespace sip_edit
