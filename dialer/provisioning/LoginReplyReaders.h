// The readers of the provider's login reply, one per group of tags. Each
// takes the reply text and writes its targets; none shows anything.
//
// Values that later go into a request or a SIP URI are checked here: reply
// credentials and accounts must be plain URI user text, the promotion's
// address http or https, ports 1 to 65535. A value that fails counts as
// absent (an account that fails is dropped).
//
// Pure functions over the targets they are given; UI thread by use.
#pragma once

#include "shell/SkinGeometry.h"

#include <QString>
#include <QStringView>

#include <map>
#include <optional>

class CStringScrambler;
struct CUserProfile;

struct ReplyCredentials {
    QString userId;
    QString pin;
};

// Both credentials, unscrambled with every "-" removed; nullopt (nothing
// changes) unless both are present, non-empty and plain text.
std::optional<ReplyCredentials> ReadReplyCredentials(QStringView text,
                                                     const CStringScrambler& scrambler);

// DIDS: the comma-separated accounts to register, without those that are
// not plain URI user text.
QString ReadAccounts(QStringView text);

// VPNFlag, VPNType, VPNData into the relay flag and the profile's relay
// mode, type, server host and port.
void ReadRelaySettings(QStringView text, int& relayFlag, CUserProfile& profile);

// TestNumber: "" unless present, non-empty and plain text.
QString ReadTestNumber(QStringView text);

// StunData "host:port" into the profile's STUN server; unchanged otherwise.
void ReadStunData(QStringView text, CUserProfile& profile);

// One placement of a web pop-up: its rectangle and mode name ("POS",
// "CENTER", "LEFT", "RIGHT", "TOP" or "BOTTOM").
struct PopupPlacementSpec {
    WinRect rect;
    QString mode;
};
using PlacementMap = std::map<int, PopupPlacementSpec>;

// LinksData: entries "id x,y,w,h mode" separated by ";"; the first entry for
// an id wins. The map is emptied first.
void ReadLinksData(QStringView text, PlacementMap& placements);
// One entry; ignored when it lacks either blank.
void AddPlacement(QStringView entry, PlacementMap& placements);

// DialerSettings: defaults first (billing 1, clock 1, settings-when-no-audio
// 1, STUN 0), then positions 1 to 15 from the pieces that a ";" ends and the
// last piece into ShowLoginOnly. True when ShowLoginOnly was set (and is to
// be stored).
struct MainWindowSettings {
    int clockFormat = 1;
    int showBalanceInCall = 0;
};
bool ParseDialerSettings(QStringView text, CUserProfile& profile, MainWindowSettings& window);

struct Promotion {
    QString url;
    int x = 0;
    int y = 0;
    int width = 500;
    int height = 400;
    QString title;
};
// PromoURL (http or https only), PromoSize "x,y,w,h", PromoTitle.
std::optional<Promotion> ReadPromotion(QStringView text);

// Text that can stand as the user part of a SIP URI and inside a request:
// printable ASCII without blanks and without < > " @ : ; , & \.
bool IsPlainUriUser(QStringView text);
// 1 to 65535.
bool IsPort(int port);
