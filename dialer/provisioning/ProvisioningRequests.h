// The provider's four requests as text: the request XML (no declaration, no
// white space, values inserted as they are) and the request URL, endpoint +
// "?strXML=" + XML. The URL keeps the XML's bytes; only the bytes a URL
// cannot carry as they are ('#', '%', blank, control and non-ASCII bytes)
// are percent-encoded, so that the server receives exactly these bytes.
//
// Values that come from outside (the number of a web dial request, the text
// of a content NOTIFY) are checked before they go into a request.
//
// Pure functions on narrow text (UTF-8); any thread.
#pragma once

#include <string>
#include <string_view>

// The version text sent at login and as the transaction's MacAddress.
inline constexpr std::string_view kVersionText = "7.5.0.4";

// Reply files, in the application-data folder.
inline constexpr std::string_view kLoginReplyFile = "login.xml";
inline constexpr std::string_view kBalanceReplyFile = "config.xml";
inline constexpr std::string_view kRateReplyFile = "rate.xml";
// Each transaction's answer gets a file of its own, this stem + a number +
// ".xml", so that answers cannot overwrite each other or a login reply that
// is being handled.
inline constexpr std::string_view kTransactionReplyStem = "transaction-";

// Credentials arrive already scrambled.
std::string LoginRequestXml(std::string_view userId, std::string_view pin, std::string_view agentId,
                            std::string_view dialerId);
std::string BalanceRequestXml(std::string_view userId, std::string_view pin,
                              std::string_view agentId);
std::string RateRequestXml(std::string_view userId, std::string_view pin, long transId,
                           std::string_view phoneNumber, std::string_view dialerId);
std::string TransactionRequestXml(std::string_view requestId, std::string_view userId);

std::string RequestUrl(std::string_view endpoint, std::string_view xml);

// A number as the dial pad lets it be typed: digits, '*' and '#', not empty.
bool IsDialNumber(std::string_view number);
// A content id that can go into a request: printable ASCII without blanks
// and without '<', '>' and '&', not empty.
bool IsPlainRequestText(std::string_view text);
