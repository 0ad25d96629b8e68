/*
 * Builds a page address by scrambling the whole parameter text as one piece, so the link id is no
 * more readable in it than the other fields.
 */
#include "dialer/popups/WebLinks.h"

#include "shell/StringScrambler.h"

QString WebLinkParameters(const QString& userId, const QString& pin, const QString& dialerId,
                          int urlId) {
    // User u, PIN 1, dialer d and link 3 give "uid=u;pin=1;dialerid=d;urlid=3".
    return QStringLiteral("uid=") + userId + QStringLiteral(";pin=") + pin +
           QStringLiteral(";dialerid=") + dialerId + QStringLiteral(";urlid=") +
           QString::number(urlId);
}

QString BuildWebUrl(const QString& baseUrl, const QString& userId, const QString& pin,
                    const QString& dialerId, int urlId, const CStringScrambler& scrambler) {
    // Lowercase hex: nothing to escape.
    return baseUrl + QStringLiteral("?d=") +
           scrambler.Scramble(WebLinkParameters(userId, pin, dialerId, urlId));
}
