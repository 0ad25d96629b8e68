// Values out of the provider's replies, found as plain text (the replies are
// not parsed as XML): the value of a tag is the text after its first opening
// tag up to the next closing tag after it, or to the end of the text when no
// closing tag follows. Exact, case-sensitive tag names; an opening tag that
// carries attributes is not found; nothing is trimmed or decoded.
//
// Pure functions; any thread.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

// The value of tag, or nullopt when its opening tag is absent.
std::optional<QString> FindTag(QStringView text, QStringView tag);

// The value, or "" when the tag is absent.
QString TagValue(QStringView text, QStringView tag);

// True when the tag is present with a value other than "".
bool HasValue(QStringView text, QStringView tag);

// True when value is a valid http or https address (no other scheme: a
// javascript: or file: address must not reach a web view).
bool IsWebAddress(const QString& value);

// The decimal integer at the start of value (leading blanks and a sign
// allowed, as the C library reads it); 0 when there is none; clamped to the
// 32-bit range.
std::int32_t ReplyInt(QStringView value);
