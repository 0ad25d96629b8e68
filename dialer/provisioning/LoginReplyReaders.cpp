/*
 * Picks single values out of the provider's reply text and turns them into credentials, account
 * lists, profile fields and window settings. The readers share no state and can run in any order;
 * each finds its own tags through TagValue or HasValue. Numbers go through ReplyInt, and text
 * meant for SIP or requests through IsPlainUriUser. What a missing tag does differs by reader:
 * some return nothing, some keep the old profile value, and some write defaults first.
 */
#include "dialer/provisioning/LoginReplyReaders.h"

#include "dialer/provisioning/ReplyTags.h"
#include "shell/SkinFields.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"

#include <algorithm>

bool IsPlainUriUser(QStringView text) {
    static const QString kRefused = QStringLiteral("<>\"@:;,&\\");
    // The bounds leave out the blank (0x20) and DEL (0x7F) themselves. "1001" passes; "10 01",
    // "a@b" and an empty text fail.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar ch) {
        return ch.unicode() > 0x20 && ch.unicode() < 0x7F && !kRefused.contains(ch);
    });
}

bool IsPort(int port) {
    return port >= 1 && port <= 65535;
}

std::optional<ReplyCredentials> ReadReplyCredentials(QStringView text,
                                                     const CStringScrambler& scrambler) {
    if (!HasValue(text, u"UserID") || !HasValue(text, u"PIN"))
        return std::nullopt;
    ReplyCredentials c;
    c.userId = scrambler.Unscramble(TagValue(text, u"UserID")).remove(u'-');
    c.pin = scrambler.Unscramble(TagValue(text, u"PIN")).remove(u'-');
    // The check runs on the final text, after unscrambling and removing dashes, so a value of
    // dashes alone ends up empty and is refused.
    if (!IsPlainUriUser(c.userId) || !IsPlainUriUser(c.pin))
        return std::nullopt;
    return c;
}

QString ReadAccounts(QStringView text) {
    const QString dids = TagValue(text, u"DIDS");
    if (dids.isEmpty())
        return dids;
    QStringList kept;
    // Empty pieces fail the check too: "1001,,10 02,1003" becomes "1001,1003".
    for (const QString& account : dids.split(u','))
        if (IsPlainUriUser(account))
            kept << account;
    return kept.join(u',');
}

namespace {

// The state without a relay: mode and type 0 and an address that names no server.
void ResetRelay(CUserProfile& profile) {
    profile.relayMode = 0;
    profile.relayType = 0;
    profile.relayServerHost = QStringLiteral("0.0.0.0");
    profile.relayServerPort = 0;
}

struct HostPort {
    QString host;
    int port = 0;
};

// "host:port" split at the first ":"; nullopt without a ":" or with a port
// out of range.
std::optional<HostPort> SplitHostPort(const QString& value) {
    const qsizetype colon = value.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    HostPort hp{value.left(colon), ReplyInt(QStringView(value).mid(colon + 1))};
    if (!IsPort(hp.port))
        return std::nullopt;
    return hp;
}

} // namespace

void ReadRelaySettings(QStringView text, int& relayFlag, CUserProfile& profile) {
    relayFlag = 0;
    if (!HasValue(text, u"VPNFlag")) {
        // Without the tag only the mode is cleared; type, host and port keep their earlier values.
        // A flag of 0 resets all four.
        profile.relayMode = 0;
        return;
    }
    relayFlag = ReplyInt(TagValue(text, u"VPNFlag"));
    if (relayFlag == 0) {
        ResetRelay(profile);
        return;
    }
    // Flag 2 turns the mode on; other non-zero flags leave the mode as it was.
    if (relayFlag == 2)
        profile.relayMode = 1;
    profile.relayType = ReplyInt(TagValue(text, u"VPNType"));
    const std::optional<HostPort> server = SplitHostPort(TagValue(text, u"VPNData"));
    if (!server) {
        // An unusable address undoes the mode and type set just above, so the profile holds no
        // half-configured relay. relayFlag keeps the value from the reply.
        ResetRelay(profile);
        return;
    }
    profile.relayServerHost = server->host;
    profile.relayServerPort = server->port;
}

QString ReadTestNumber(QStringView text) {
    const QString number = TagValue(text, u"TestNumber");
    return IsPlainUriUser(number) ? number : QString();
}

void ReadStunData(QStringView text, CUserProfile& profile) {
    const std::optional<HostPort> server = SplitHostPort(TagValue(text, u"StunData"));
    if (!server)
        return;
    profile.stunServerHost = server->host;
    profile.stunServerPort = server->port;
}

void ReadLinksData(QStringView text, PlacementMap& placements) {
    placements.clear();
    const QString links = TagValue(text, u"LinksData");
    if (links.isEmpty())
        return;
    // A trailing ";" yields an empty entry, which AddPlacement drops for want of a blank.
    for (const QString& entry : links.split(u';'))
        AddPlacement(entry, placements);
}

void AddPlacement(QStringView entry, PlacementMap& placements) {
    const qsizetype first = entry.indexOf(u' ');
    if (first < 0)
        return;
    const qsizetype second = entry.indexOf(u' ', first + 1);
    if (second < 0)
        return;
    // "3 10,20,300,200 CENTER" gives id 3, the rectangle "10,20,300,200" and the mode "CENTER".
    // The mode is everything after the second blank.
    const int id = ReplyInt(entry.left(first));
    QString rect = entry.mid(first + 1, second - first - 1).toString();
    PopupPlacementSpec spec{ParseRect(rect), entry.mid(second + 1).toString()};
    placements.emplace(id, std::move(spec)); // an id already there keeps its first entry
}

bool ParseDialerSettings(QStringView text, CUserProfile& profile, MainWindowSettings& window) {
    // These defaults are written even when the tag is missing, so values from an earlier login do
    // not linger. The call log fields, showBalanceInCall and showLoginOnly have no default here
    // and keep what they had.
    profile.billingMode = 1;
    window.clockFormat = 1;
    profile.settingsWhenNoAudioDevice = 1;
    profile.stunEnabled = 0;
    const QString value = TagValue(text, u"DialerSettings");
    if (value.isEmpty())
        return false;
    // "2;1;0;1;1" sets positions 1 to 4 to 2, 1, 0 and 1, and the last piece sets showLoginOnly to
    // 1. Position 5 is not touched, because no ";" ends that piece.
    const QStringList pieces = value.split(u';');
    // Every piece but the last was ended by a ";".
    for (qsizetype i = 0; i + 1 < pieces.size() && i < 15; ++i) {
        const int n = ReplyInt(pieces[i]);
        const int position = static_cast<int>(i) + 1;
        switch (position) {
        case 1:
            profile.billingMode = n;
            break;
        case 2:
            window.clockFormat = n;
            break;
        case 3:
            profile.settingsWhenNoAudioDevice = n;
            break;
        case 4:
            profile.stunEnabled = n;
            break;
        case 5:
            window.showBalanceInCall = n;
            break;
        case 14:
            profile.callLogLayout = n;
            break;
        case 15:
            profile.callLogDurationFormat = n;
            break;
        default:
            // Positions 6 to 13 arrive here and map to columns 0 to 7; a new case or a higher loop
            // limit must keep the index in range.
            profile.callLogColumns[static_cast<std::size_t>(position - 6)] = n;
            break;
        }
    }
    // Splitting a non-empty text yields at least one piece, so back() is valid. A value without
    // ";" sets this field and leaves the defaults above.
    profile.showLoginOnly = ReplyInt(pieces.back());
    return true;
}

std::optional<Promotion> ReadPromotion(QStringView text) {
    Promotion p;
    p.url = TagValue(text, u"PromoURL");
    if (p.url.isEmpty())
        return std::nullopt;
    if (!IsWebAddress(p.url))
        return std::nullopt;
    const QString size = TagValue(text, u"PromoSize");
    if (!size.isEmpty()) {
        const QStringList n = size.split(u',');
        int* fields[] = {&p.x, &p.y, &p.width, &p.height};
        // Fields not given keep their defaults: "10,20" sets x and y and leaves the size at 500 by
        // 400. Values past the fourth are ignored.
        for (qsizetype i = 0; i < n.size() && i < 4; ++i)
            *fields[i] = ReplyInt(n[i]);
    }
    p.title = TagValue(text, u"PromoTitle");
    return p;
}
