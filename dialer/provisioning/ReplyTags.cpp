/*
 * Finds tag values by string search. FindTag does the searching, TagValue and HasValue reduce its
 * optional to a string or a yes/no, and ReplyInt and IsWebAddress judge a value already taken out.
 */
#include "dialer/provisioning/ReplyTags.h"

#include <QUrl>

#include <cstdlib>
#include <limits>
#include <string>

std::optional<QString> FindTag(QStringView text, QStringView tag) {
    const QString open = u'<' + tag.toString() + u'>';
    const qsizetype start = text.indexOf(open);
    if (start < 0)
        return std::nullopt;
    const QString close = QStringLiteral("</") + tag.toString() + u'>';
    const qsizetype valueStart = start + open.size();
    // The closing tag is searched from the opening tag's position on.
    const qsizetype end = text.indexOf(close, start);
    // Without a closing tag end is -1, which also lands here, so the rest of the text is the
    // value. In "<A>5</A>" valueStart is 3 and end is 4, giving "5".
    if (end < valueStart)
        return text.mid(valueStart).toString();
    return text.mid(valueStart, end - valueStart).toString();
}

QString TagValue(QStringView text, QStringView tag) {
    return FindTag(text, tag).value_or(QString());
}

bool HasValue(QStringView text, QStringView tag) {
    const std::optional<QString> value = FindTag(text, tag);
    return value && !value->isEmpty();
}

std::int32_t ReplyInt(QStringView value) {
    // The cut bounds the copy. strtoll itself saturates on overflow, so the clamping below still
    // holds for very long numbers; "12abc" gives 12.
    const std::string narrow = value.left(64).toLatin1().toStdString();
    const long long n = std::strtoll(narrow.c_str(), nullptr, 10);
    if (n > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (n < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(n);
}

bool IsWebAddress(const QString& value) {
    const QUrl url(value, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https");
}
