// The settings dialog's OK path: what the controls read as, and the ordered
// checks with their fix-ups.
#include "dialer/ports/DialerSeams.h"
#include "dialer/settings/SettingsValues.h"
#include "shell/UserProfile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// These tests follow the numbers from the dialog's edit texts into the profile and through the
// checks. ReadEditNumber turns text into an int, ReadControls copies the control values into a
// profile and clamps the RTP ports, and ValidateSettings then either adjusts the local port and
// accepts, or returns the first refusal with its message key, control and page. ReadControls has
// to run first, since the checks see the profile and not the texts. Reading stops at the first
// character that is not a digit, so "12x3" gives 12, and numbers too large for an int stop at its
// limits.
TEST(ReadEditNumber, ReadsSignedDigitsSaturatingAndZeroForNoNumber) {
    struct Case {
        const char* text;
        int value;
    };
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit in an int, so
    // negating it would give a wider type.
    const Case cases[] = {
        {"", 0},        {"abc", 0},
        {"5060", 5060}, {"-12", -12},
        {"12x3", 12},   {"99999999999999", 2147483647},
        {"00070", 70},  {"-99999999999", -2147483647 - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadEditNumber(QString::fromLatin1(c.text)), c.value) << c.text;
}

// A low port under 10 becomes 10 and one above 65000 becomes 64998, while a high port above 65000
// becomes 65000. The high port has no lower limit here: an empty text stays 0 and is left for
// ValidateSettings to refuse.
TEST(ReadControls, ClampsTheRtpRangeAndTakesTheOtherControlsAsTheyAre) {
    struct Case {
        const char* low;
        const char* high;
        int wantLow;
        int wantHigh;
    };
    // Low 65000 is kept, but 65001 drops to 64998, which leaves room below the highest allowed
    // high port.
    const Case cases[] = {
        {"5000", "6000", 5000, 6000},     {"", "6000", 10, 6000},
        {"9", "6000", 10, 6000},          {"10", "", 10, 0},
        {"70000", "70000", 64998, 65000}, {"65000", "65001", 65000, 65000},
        {"65001", "65000", 64998, 65000},
    };
    for (const Case& c : cases) {
        SettingsControlValues v;
        v.rtpPortLow = QString::fromLatin1(c.low);
        v.rtpPortHigh = QString::fromLatin1(c.high);
        CUserProfile p;
        ReadControls(v, p);
        EXPECT_EQ(p.rtpPortLow, c.wantLow) << c.low << " " << c.high;
        EXPECT_EQ(p.rtpPortHigh, c.wantHigh) << c.low << " " << c.high;
    }
    SettingsControlValues v;
    v.codec = 2;
    v.site = 4;
    v.localPort = QStringLiteral("5062");
    v.sipProxyPort = QStringLiteral("5060");
    // Not clamped like the RTP ports: 70000 reaches the profile, and its range is checked later,
    // when the relay is on.
    v.relayPort = QStringLiteral("70000");
    v.relayOn = true;
    v.ring = -1;
    v.deviceName = QString();
    CUserProfile p;
    // Both old values must be replaced, even by an empty name and by -1.
    p.audioDeviceName = QStringLiteral("old");
    p.ringIndex = 3;
    ReadControls(v, p);
    EXPECT_EQ(p.codec, 2);
    EXPECT_EQ(p.siteIndex, 4);
    EXPECT_EQ(p.localSipPort, 5062);
    EXPECT_EQ(p.sipProxyPort, 5060);
    EXPECT_EQ(p.relayPort, 70000);
    EXPECT_EQ(p.relayMode, 1);
    EXPECT_EQ(p.ringIndex, -1);
    EXPECT_EQ(p.audioDeviceName, QString());
}

// The first failing check decides the answer, so several cases break later rules too. In the first
// refusal the proxy port, local port, relay port and high port are all 0, and the proxy port is
// reported. Changing the order of the checks changes which message the user gets and which page
// opens.
TEST(ValidateSettings, RunsTheNineChecksInOrderWithTheirKeyFocusAndPage) {
    struct Case {
        const char* name;
        int sipPort, localPort, relayOn, relayPort, low, high;
        const char* key; // nullptr: accepted
        int focus, page;
        int wantLocalPort; // after the fix-ups, checked when accepted
    };
    // Local port 70000 passes the range check, as it lies above 20000, and is then changed to low
    // - 2, or 9998. If the relay port is also 9998, the two now clash, which is why they are
    // compared again. That second comparison uses the same message as the third check but puts the
    // focus on 1027 instead of 1009.
    const Case cases[] = {
        {"all good", 5060, 6060, 0, 0, 10000, 20000, nullptr, 0, 0, 6060},
        {"1 proxy port 0", 0, 0, 1, 0, 10, 0, "IDS_SIP_PROXY_PORT_ZERO", 1004, 3, 0},
        {"2 local port 0", 5060, 0, 1, 0, 10, 0, "IDS_LOCAL_PORT_ZERO", 1009, 3, 0},
        {"3 relay on, relay = local", 5060, 6060, 1, 6060, 10, 0, "IDS_LOCAL_PORT_VPN", 1009, 3, 0},
        {"3 relay off, relay = local is fine", 5060, 6060, 0, 6060, 10000, 20000, nullptr, 0, 0,
         6060},
        {"4 empty high port", 5060, 6060, 0, 0, 10, 0, "IDS_RTP_PORT_HIGH_ZERO", 1057, 2, 0},
        {"5 high = low", 5060, 6060, 0, 0, 64998, 64998, "IDS_RTP_PORT_RANGE", 1057, 2, 0},
        {"5 high < low", 5060, 6060, 0, 0, 20000, 10000, "IDS_RTP_PORT_RANGE", 1057, 2, 0},
        {"6 local inside the range: bandwidth page", 5060, 5060, 0, 0, 5000, 6000,
         "IDS_PORTS_RANGE", 1009, 2, 0},
        {"6 local = low", 5060, 5000, 0, 0, 5000, 6000, "IDS_PORTS_RANGE", 1009, 2, 0},
        {"6 local = high", 5060, 6000, 0, 0, 5000, 6000, "IDS_PORTS_RANGE", 1009, 2, 0},
        {"7 proxy port 70000", 70000, 6060, 0, 0, 10000, 20000, "IDS_SIP_PROXY_PORT_ZERO", 1004, 3,
         0},
        {"7 negative proxy port", -5, 6060, 0, 0, 10000, 20000, "IDS_SIP_PROXY_PORT_ZERO", 1004, 3,
         0},
        {"negative local port becomes 6060", 5060, -7, 0, 0, 10000, 20000, nullptr, 0, 0, 6060},
        {"local port above 65535 becomes low - 2", 5060, 70000, 0, 0, 10000, 20000, nullptr, 0, 0,
         9998},
        {"8 relay port 0", 5060, 6060, 1, 0, 10000, 20000, "IDS_VPN_PORT_ZERO", 1027, 3, 0},
        {"8 relay port 70000", 5060, 6060, 1, 70000, 10000, 20000, "IDS_VPN_PORT_ZERO", 1027, 3, 0},
        {"8 relay off leaves a bad relay port unchecked", 5060, 6060, 0, 70000, 10000, 20000,
         nullptr, 0, 0, 6060},
        {"9 fixed-up local port meets the relay port", 5060, 70000, 1, 9998, 10000, 20000,
         "IDS_LOCAL_PORT_VPN", 1027, 3, 0},
        {"relay on and good", 5060, 6060, 1, 6062, 10000, 20000, nullptr, 0, 0, 6060},
    };
    for (const Case& c : cases) {
        CUserProfile p;
        p.sipProxyPort = c.sipPort;
        p.localSipPort = c.localPort;
        p.relayMode = c.relayOn;
        p.relayPort = c.relayPort;
        p.rtpPortLow = c.low;
        p.rtpPortHigh = c.high;
        const auto refusal = ValidateSettings(p);
        if (!c.key) {
            EXPECT_FALSE(refusal) << c.name << ": " << (refusal ? refusal->key : "");
            // Shows that an accepted profile may still have been changed: -7 comes back as 6060.
            EXPECT_EQ(p.localSipPort, c.wantLocalPort) << c.name;
            continue;
        }
        // Fatal, because the lines below read through the optional.
        ASSERT_TRUE(refusal) << c.name;
        EXPECT_STREQ(refusal->key, c.key) << c.name;
        EXPECT_EQ(refusal->focus, c.focus) << c.name;
        EXPECT_EQ(refusal->page, c.page) << c.name;
    }
}

// Runs both steps together. Low 70000 becomes 64998; high 70000 becomes 65000 and passes, but a
// typed 64998 is kept, equals the low port and is refused.
TEST(ValidateSettings, AClampedLowPortPassesOrFailsAgainstTheHighPort) {
    for (const auto& [high, passes] : {std::pair{"70000", true}, std::pair{"64998", false}}) {
        SettingsControlValues v;
        v.sipProxyPort = QStringLiteral("5060");
        v.localPort = QStringLiteral("6060");
        v.rtpPortLow = QStringLiteral("70000");
        v.rtpPortHigh = QString::fromLatin1(high);
        CUserProfile p;
        ReadControls(v, p);
        EXPECT_EQ(!ValidateSettings(p), passes) << high;
    }
}

} // namespace
