/*
 * Builds request texts by plain string appending and turns them into URLs. Each request function
 * opens a Send/Main envelope, adds its elements in a fixed order and closes the envelope;
 * RequestUrl then puts the finished text behind an endpoint. The two predicates at the end belong
 * before that path: the request functions neither escape nor refuse a value, so text from outside
 * has to pass a check first.
 */
#include "dialer/provisioning/ProvisioningRequests.h"

#include <algorithm>

namespace {

// value goes in unescaped: a '<' or '&' inside it would change the structure of the request
// instead of arriving as text.
void Element(std::string& out, std::string_view name, std::string_view value) {
    out.append("<").append(name).append(">");
    out.append(value);
    out.append("</").append(name).append(">");
}

} // namespace

std::string LoginRequestXml(std::string_view userId, std::string_view pin, std::string_view agentId,
                            std::string_view dialerId) {
    std::string xml = "<Send><Main>";
    Element(xml, "UserID", userId);
    Element(xml, "PIN", pin);
    Element(xml, "AgentID", agentId);
    Element(xml, "DialerID", dialerId);
    Element(xml, "Version", kVersionText);
    return xml + "</Main></Send>";
}

std::string BalanceRequestXml(std::string_view userId, std::string_view pin,
                              std::string_view agentId) {
    std::string xml = "<Send><Main>";
    Element(xml, "UserID", userId);
    Element(xml, "PIN", pin);
    Element(xml, "AgentID", agentId);
    return xml + "</Main></Send>";
}

std::string RateRequestXml(std::string_view userId, std::string_view pin, long transId,
                           std::string_view phoneNumber, std::string_view dialerId) {
    std::string xml = "<Send><Main>";
    Element(xml, "UserID", userId);
    Element(xml, "PIN", pin);
    Element(xml, "RequestID", "139");
    Element(xml, "TransID", std::to_string(transId));
    Element(xml, "PhoneNumber", phoneNumber);
    Element(xml, "DialerID", dialerId);
    return xml + "</Main></Send>";
}

std::string TransactionRequestXml(std::string_view requestId, std::string_view userId) {
    std::string xml = "<Send><Main>";
    Element(xml, "TransID", "???");
    Element(xml, "KeepTrans", "1");
    Element(xml, "RequestID", requestId);
    // Main closes here and Parameters opens, so the elements before and after this line end up in
    // different sections. The question marks are sent literally.
    xml += "</Main><Parameters>";
    Element(xml, "UserID", userId);
    Element(xml, "UIDType", "4");
    Element(xml, "AgentID", "??");
    Element(xml, "LangID", "??");
    Element(xml, "ContentID", "??");
    Element(xml, "MacAddress", kVersionText);
    Element(xml, "ResponseType", "1");
    return xml + "</Parameters></Send>";
}

std::string RequestUrl(std::string_view endpoint, std::string_view xml) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url(endpoint);
    url += "?strXML=";
    for (const char ch : xml) {
        // Where char is signed, bytes from 0x80 up are negative; without the cast they would index
        // kHex below zero.
        const auto byte = static_cast<unsigned char>(ch);
        // "a b#" becomes "a%20b%23". '%' has to be encoded too, or the receiver would decode a
        // literal "%20" into a blank.
        if (byte <= 0x20 || byte >= 0x7F || ch == '#' || ch == '%') {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 0x0F];
        } else {
            url += ch;
        }
    }
    return url;
}

bool IsDialNumber(std::string_view number) {
    // all_of is true for an empty range, hence the separate test. "*21#" passes, "+49" does not.
    return !number.empty() && std::all_of(number.begin(), number.end(), [](char ch) {
        return (ch >= '0' && ch <= '9') || ch == '*' || ch == '#';
    });
}

bool IsPlainRequestText(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) {
        // Non-ASCII bytes fail with either kind of char: signed ones are negative and miss the
        // lower bound, unsigned ones miss the upper.
        return ch > 0x20 && ch < 0x7F && ch != '<' && ch != '>' && ch != '&';
    });
}
