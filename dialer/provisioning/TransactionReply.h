// What the provider answers to a transaction (the request a content NOTIFY
// sends): the address of the content file to fetch, in ContentURL, when
// ErrorID is exactly "0". The answer comes from the network, so the address
// is taken only as one printable ASCII token without blanks of at most
// kMaxContentAddress characters; the content queue then decides on its
// scheme and file name. The address may carry credentials: never log it.
//
// Pure function; any thread.
#pragma once

#include <QString>
#include <QStringView>

inline constexpr qsizetype kMaxContentAddress = 2048;

// The content address of a transaction's answer; "" when it names none or
// none that can be used.
QString ContentAddressOf(QStringView reply);
