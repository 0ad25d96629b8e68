#include "dialer/inbound/InboundCallText.h"

InboundCallTexts ShownInboundTexts(const QString& number, const QString& name,
                                   const QString& called,
                                   const std::function<QString(const QString&)>& label) {
    const QString unknownNumber = QStringLiteral("Unknown Number");
    InboundCallTexts t;
    t.did = called == unknownNumber ? label(QStringLiteral("UNKNOWN_NUMBER_LABEL")) : called;
    t.displayName = name == QLatin1String("Unknown Name")
                        ? label(QStringLiteral("UNKNOWN_DISPLAYNAME_LABEL"))
                        : name;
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
