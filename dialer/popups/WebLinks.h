// The address of a provider web page for a link id: the skin's url, then
// "?d=" and the scrambled "uid=...;pin=...;dialerid=...;urlid=N". The
// address carries the subscriber's credentials: never log it.
#pragma once

#include <QString>

class CStringScrambler;

QString WebLinkParameters(const QString& userId, const QString& pin, const QString& dialerId,
                          int urlId);
QString BuildWebUrl(const QString& baseUrl, const QString& userId, const QString& pin,
                    const QString& dialerId, int urlId, const CStringScrambler& scrambler);
