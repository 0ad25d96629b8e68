// What the incoming-call dialog shows for the engine's caller texts: the
// engine's placeholders become the language's texts; a caller name in SIP
// quotes is shown without them; everything else is shown as it came (as
// plain text). Comparisons are exact.
#pragma once

#include <QString>

#include <functional>

struct InboundCallTexts {
    QString ani;         // caller number
    QString displayName; // caller name
    QString did;         // called number
};

InboundCallTexts ShownInboundTexts(const QString& number, const QString& name,
                                   const QString& called,
                                   const std::function<QString(const QString& key)>& label);

// The skin's text entries 4 to 7: the label each one fills, or "" for none.
QString InboundTextLabel(int entry);
