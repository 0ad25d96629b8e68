/*
 * Prepares the strings of an incoming call for display. ShownInboundTexts compares each raw text
 * with fixed placeholders, fetches the replacement through the label function its caller passes
 * in, and unquotes a name that is no placeholder. InboundTextLabel is a separate lookup from a
 * skin text entry to a label name. No state is kept between calls.
 */
#include "dialer/inbound/InboundCallText.h"

namespace {

// A SIP display name may come as a quoted string ("Jane \"JD\" Doe"): the
// person's name is what the quotes hold, with each backslash pair read as
// the character it escapes.
QString UnquotedDisplayName(const QString& name) {
    // A lone quote both starts and ends with one, so the size check keeps it from passing as a
    // quoted string.
    if (name.size() < 2 || !name.startsWith(u'"') || !name.endsWith(u'"'))
        return name;
    QString plain;
    plain.reserve(name.size() - 2);
    for (qsizetype i = 1; i + 1 < name.size(); ++i) {
        // A backslash just before the closing quote has nothing to escape and is kept: "a\" gives
        // a\, while "a\"b" gives a"b.
        if (name[i] == u'\\' && i + 2 < name.size())
            ++i;
        plain += name[i];
    }
    return plain;
}

} // namespace

InboundCallTexts ShownInboundTexts(const QString& number, const QString& name,
                                   const QString& called,
                                   const std::function<QString(const QString&)>& label) {
    const QString unknownNumber = QStringLiteral("Unknown Number");
    InboundCallTexts t;
    t.did = called == unknownNumber ? label(QStringLiteral("UNKNOWN_NUMBER_LABEL")) : called;
    t.displayName = name == QLatin1String("Unknown Name")
                        ? label(QStringLiteral("UNKNOWN_DISPLAYNAME_LABEL"))
                        : UnquotedDisplayName(name);
    // The number is not unquoted like the name, hence the separate test for the quoted form.
    const bool anonymous = number == unknownNumber || number == QLatin1String("Anonymous") ||
                           number == QLatin1String("\"Anonymous\"");
    t.ani = anonymous ? label(QStringLiteral("UNKNOWN_CALLERID_LABEL")) : number;
    return t;
}

QString InboundTextLabel(int entry) {
    switch (entry) {
    case 4:
        return QStringLiteral("CALL_MESSAGE_LABEL");
    case 5:
        return QStringLiteral("NAME_LABEL");
    case 6:
        return QStringLiteral("ANI_LABEL");
    case 7:
        return QStringLiteral("ANSWER_MESSAGE_LABEL");
    default:
        return QString();
    }
}
