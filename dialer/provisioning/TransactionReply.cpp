/*
 * Narrows a reply down to a usable address in stages: error code, length, then characters, with an
 * empty string for any failure.
 */
#include "dialer/provisioning/TransactionReply.h"

#include "dialer/provisioning/ReplyTags.h"

QString ContentAddressOf(QStringView reply) {
    if (TagValue(reply, u"ErrorID") != u"0")
        return {};
    const QString address = TagValue(reply, u"ContentURL");
    if (address.size() > kMaxContentAddress)
        return {};
    for (QChar ch : address)
        if (ch.unicode() <= 0x20 || ch.unicode() >= 0x7F)
            return {};
    return address;
}
