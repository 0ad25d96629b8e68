/*
 * Feeds the functions that read single settings out of a login reply with short texts written in
 * place, so no network or window is needed. A test hands the text to a reader and checks the
 * returned value, or the profile, window settings or map that the reader filled in. Several
 * targets start with recognisable old values, because what a reader leaves alone matters as much
 * as what it writes.
 */
#include "dialer/provisioning/LoginReplyReaders.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"

#include <gtest/gtest.h>

namespace {

// Giving both values to one arg call fills %1 and %2 in a single pass, so a percent sign and digit
// inside a scrambled value is not taken for a placeholder.
QString Tag(const char* name, const QString& value) {
    return QStringLiteral("<%1>%2</%1>").arg(QString::fromLatin1(name), value);
}

TEST(LoginReplyReaders, CredentialsComeTogetherOrNotAtAll) {
    const CStringScrambler s("test-key");
    // The dashes are dropped on reading: 123-456-789 must come back as 123456789.
    const QString user = Tag("UserID", s.Scramble(QStringLiteral("123-456-789")));
    const QString pin = Tag("PIN", s.Scramble(QStringLiteral("secret")));
    auto c = ReadReplyCredentials(user + pin, s);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->userId, QStringLiteral("123456789"));
    EXPECT_EQ(c->pin, QStringLiteral("secret"));
    // Each entry spoils one half: a missing tag, an empty PIN, or a user id holding @ or a blank
    // once unscrambled. The good half must be discarded with it.
    for (const QString& bad : {user, pin, user + Tag("PIN", {}),
                               Tag("UserID", s.Scramble(QStringLiteral("a@evil"))) + pin,
                               Tag("UserID", s.Scramble(QStringLiteral("a b"))) + pin})
        EXPECT_FALSE(ReadReplyCredentials(bad, s)) << bad.toStdString();
}

TEST(LoginReplyReaders, AccountsDropWhatCannotBeAUriUser) {
    // 10 02 falls out for its blank and x>y for its >; the others keep their order.
    EXPECT_EQ(ReadAccounts(Tag("DIDS", QStringLiteral("1001,10 02,1003,x>y"))),
              QStringLiteral("1001,1003"));
    EXPECT_EQ(ReadAccounts(Tag("DIDS", {})), QString());
    EXPECT_EQ(ReadAccounts(QString()), QString());
}

TEST(LoginReplyReaders, RelaySettings) {
    struct Case {
        const char* reply;
        int storedMode;
        int flag, mode, type;
        const char* host;
        int port;
    } cases[] = {
        {"", 1, 0, 0, 7, "old", 9},
        {"<VPNFlag>0</VPNFlag><VPNData>1.2.3.4:5</VPNData>", 1, 0, 0, 0, "0.0.0.0", 0},
        {"<VPNFlag>2</VPNFlag><VPNType>3</VPNType><VPNData>10.0.0.1:5060</VPNData>", 0, 2, 1, 3,
         "10.0.0.1", 5060},
        {"<VPNFlag>1</VPNFlag><VPNData>h:1</VPNData>", 1, 1, 1, 0, "h", 1},
        {"<VPNFlag>1</VPNFlag><VPNData>h:1</VPNData>", 0, 1, 0, 0, "h", 1},
        {"<VPNFlag>2</VPNFlag><VPNData>nocolon</VPNData>", 0, 2, 0, 0, "0.0.0.0", 0},
        {"<VPNFlag>2</VPNFlag><VPNData>h:70000</VPNData>", 0, 2, 0, 0, "0.0.0.0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        CUserProfile p;
        p.relayMode = c.storedMode;
        p.relayType = 7;
        p.relayServerHost = QStringLiteral("old");
        p.relayServerPort = 9;
        // -1 is no expected result, so a flag that was never written would show.
        int flag = -1;
        ReadRelaySettings(QString::fromLatin1(c.reply), flag, p);
        EXPECT_EQ(flag, c.flag);
        EXPECT_EQ(p.relayMode, c.mode);
        EXPECT_EQ(p.relayType, c.type);
        EXPECT_EQ(p.relayServerHost, QString::fromLatin1(c.host));
        EXPECT_EQ(p.relayServerPort, c.port);
    }
}

TEST(LoginReplyReaders, StunAndTestNumber) {
    CUserProfile p;
    p.stunServerHost = QStringLiteral("old");
    p.stunServerPort = 3478;
    for (const char* unchanged : {"<StunData>nocolon</StunData>", "<StunData>h:0</StunData>", ""})
        ReadStunData(QString::fromLatin1(unchanged), p);
    EXPECT_EQ(p.stunServerHost, QStringLiteral("old"));
    ReadStunData(QStringLiteral("<StunData>stun.example:3479</StunData>"), p);
    EXPECT_EQ(p.stunServerHost, QStringLiteral("stun.example"));
    EXPECT_EQ(p.stunServerPort, 3479);

    EXPECT_EQ(ReadTestNumber(QStringLiteral("<TestNumber>600</TestNumber>")),
              QStringLiteral("600"));
    EXPECT_EQ(ReadTestNumber(QStringLiteral("<TestNumber>6@evil</TestNumber>")), QString());
    EXPECT_EQ(ReadTestNumber(QString()), QString());
}

TEST(LoginReplyReaders, LinksDataFirstEntryPerIdWins) {
    PlacementMap map;
    // An entry from before the call; the count of two below shows that reading clears it.
    map[9] = {};
    ReadLinksData(QStringLiteral("<LinksData>3 0,0,400,300 POS;3 10,10,200,200 CENTER;;"
                                 "bad;4 1,2,3,4 LEFT</LinksData>"),
                  map);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(3).mode, QStringLiteral("POS"));
    EXPECT_EQ(map.at(3).rect.right, 400);
    EXPECT_EQ(map.at(3).rect.bottom, 300);
    // The last two numbers are a width and a height: 1,2,3,4 gives right 1+3=4 and bottom 2+4=6.
    EXPECT_EQ(map.at(4).rect.left, 1);
    EXPECT_EQ(map.at(4).rect.right, 4);
    EXPECT_EQ(map.at(4).rect.bottom, 6);
    ReadLinksData(QString(), map);
    EXPECT_TRUE(map.empty());
}

TEST(LoginReplyReaders, DialerSettingsLastPieceIsShowLoginOnly) {
    CUserProfile p;
    MainWindowSettings w;
    // The short reply has no piece for this field, so the 0 set here must give way to 1.
    p.settingsWhenNoAudioDevice = 0;
    EXPECT_TRUE(
        ParseDialerSettings(QStringLiteral("<DialerSettings>2;1;0</DialerSettings>"), p, w));
    EXPECT_EQ(p.billingMode, 2);
    EXPECT_EQ(w.clockFormat, 1);
    EXPECT_EQ(p.showLoginOnly, 0);
    EXPECT_EQ(p.settingsWhenNoAudioDevice, 1);

    // The pieces run from 101 to 120, so a value tells its position: 106 to 113 are pieces 6 to 13
    // and fill the eight call log columns.
    QStringList twenty;
    for (int i = 1; i <= 20; ++i)
        twenty << QString::number(i + 100);
    EXPECT_TRUE(ParseDialerSettings(
        QStringLiteral("<DialerSettings>%1</DialerSettings>").arg(twenty.join(u';')), p, w));
    EXPECT_EQ(p.billingMode, 101);
    EXPECT_EQ(w.clockFormat, 102);
    EXPECT_EQ(p.stunEnabled, 104);
    EXPECT_EQ(w.showBalanceInCall, 105);
    EXPECT_EQ(p.callLogColumns[0], 106);
    EXPECT_EQ(p.callLogColumns[7], 113);
    EXPECT_EQ(p.callLogLayout, 114);
    EXPECT_EQ(p.callLogDurationFormat, 115);
    EXPECT_EQ(p.showLoginOnly, 120);

    // A reply without the tag returns false and puts billingMode back from 101 to 1, but keeps
    // showLoginOnly.
    p.showLoginOnly = 5;
    EXPECT_FALSE(ParseDialerSettings(QString(), p, w));
    EXPECT_EQ(p.billingMode, 1);
    EXPECT_EQ(p.showLoginOnly, 5);
}

TEST(LoginReplyReaders, PromotionNeedsAWebAddress) {
    auto p =
        ReadPromotion(QStringLiteral("<PromoURL>https://promo.example/a</PromoURL>"
                                     "<PromoSize>10,20</PromoSize><PromoTitle>T</PromoTitle>"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->x, 10);
    EXPECT_EQ(p->y, 20);
    // PromoSize holds only two numbers here, so the width falls back to 500.
    EXPECT_EQ(p->width, 500);
    EXPECT_EQ(p->title, QStringLiteral("T"));
    for (const char* bad :
         {"<PromoURL>file:///etc/passwd</PromoURL>", "<PromoURL>javascript:alert(1)</PromoURL>",
          "<PromoURL></PromoURL>", ""})
        EXPECT_FALSE(ReadPromotion(QString::fromLatin1(bad))) << bad;
}

} // namespace
