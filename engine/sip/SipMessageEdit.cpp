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

std::string Serialise(osip_message_t* message) {
    if (!message)
        return {};
    return CSipStack::Serialize(*message).value_or("");
}

}  // namespace sip_edit
