/*
 * Turns the texts and selections of the settings controls into profile fields and decides whether
 * they may be kept. ReadControls parses and clamps first; ValidateSettings then relies on those
 * clamps, and returns the first refusal or nothing. Both write to the profile they are given, so a
 * caller who may have to discard the result passes a copy.
 */
#include "dialer/settings/SettingsValues.h"

#include "dialer/ports/DialerSeams.h"
#include "shell/UserProfile.h"

#include <cstdint>
#include <limits>

// Skips leading spaces, takes one optional sign and stops at the first character that is not a
// digit: "12ab" gives 12, "abc" gives 0.
int ReadEditNumber(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    // The limit is a magnitude, and the negative one is larger by one (2147483648), which needs 64
    // bits.
    const std::int64_t limit = negative ? -std::int64_t{std::numeric_limits<int>::min()}
                                        : std::int64_t{std::numeric_limits<int>::max()};
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Clamping after each digit keeps the next multiplication by ten far inside 64 bits,
        // however long the text is.
        if (value > limit)
            value = limit;
    }
    return static_cast<int>(negative ? -value : value);
}

void ReadControls(const SettingsControlValues& c, CUserProfile& p) {
    p.codec = c.codec;
    p.localSipPort = ReadEditNumber(c.localPort);
    p.rtpPortLow = ReadEditNumber(c.rtpPortLow);
    p.rtpPortHigh = ReadEditNumber(c.rtpPortHigh);
    p.sipProxyPort = ReadEditNumber(c.sipProxyPort);
    p.relayPort = ReadEditNumber(c.relayPort);
    p.siteIndex = c.site;
    p.relayMode = c.relayOn ? 1 : 0;
    p.ringIndex = c.ring;
    // Only the upper end is clamped here; a high port of 0 or below is left for ValidateSettings
    // to refuse.
    if (p.rtpPortHigh > 65000)
        p.rtpPortHigh = 65000;
    if (p.rtpPortLow < 10)
        p.rtpPortLow = 10;
    // 64998 stays below the clamped high port: 70000 for both gives 64998 to 65000, which passes
    // the range check.
    if (p.rtpPortLow > 65000)
        p.rtpPortLow = 64998;
    p.audioDeviceName = c.deviceName;
}

std::optional<SettingsRefusal> ValidateSettings(CUserProfile& p) {
    auto outsidePortRange = [](int port) { return port < 1 || port > 65535; };
    // An empty or non-numeric edit also arrives here as 0.
    if (p.sipProxyPort == 0)
        return SettingsRefusal{"IDS_SIP_PROXY_PORT_ZERO", IDC_SIP_PROXY_PORT, SETTINGS_PAGE_PROXY};
    if (p.localSipPort == 0)
        return SettingsRefusal{"IDS_LOCAL_PORT_ZERO", IDC_LOCAL_PORT, SETTINGS_PAGE_PROXY};
    if (p.relayMode != 0 && p.localSipPort == p.relayPort)
        return SettingsRefusal{"IDS_LOCAL_PORT_VPN", IDC_LOCAL_PORT, SETTINGS_PAGE_PROXY};
    if (p.rtpPortHigh == 0)
        return SettingsRefusal{"IDS_RTP_PORT_HIGH_ZERO", IDC_RTP_HIGH, SETTINGS_PAGE_BANDWIDTH};
    if (p.rtpPortHigh <= p.rtpPortLow)
        return SettingsRefusal{"IDS_RTP_PORT_RANGE", IDC_RTP_HIGH, SETTINGS_PAGE_BANDWIDTH};
    // The local port's control is on the proxy page, yet the range is the
    // bandwidth page's, so that page is the one shown.
    if (p.rtpPortLow <= p.localSipPort && p.localSipPort <= p.rtpPortHigh)
        return SettingsRefusal{"IDS_PORTS_RANGE", IDC_LOCAL_PORT, SETTINGS_PAGE_BANDWIDTH};
    if (outsidePortRange(p.sipProxyPort))
        return SettingsRefusal{"IDS_SIP_PROXY_PORT_ZERO", IDC_SIP_PROXY_PORT, SETTINGS_PAGE_PROXY};
    // Only negative values get here, since 0 was refused above.
    if (p.localSipPort < 1)
        p.localSipPort = 6060;
    // With a low RTP port of 8000, a local port of 70000 becomes 7998, just under the range.
    if (p.localSipPort > 65535)
        p.localSipPort = p.rtpPortLow - 2;
    if (p.relayMode == 0)
        return std::nullopt;
    if (outsidePortRange(p.relayPort))
        return SettingsRefusal{"IDS_VPN_PORT_ZERO", IDC_VPN_PORT, SETTINGS_PAGE_PROXY};
    // Repeated because the local port may have been replaced since the first comparison: -5 with
    // relay port 6060 passes that one, then becomes 6060 and clashes.
    if (p.localSipPort == p.relayPort)
        return SettingsRefusal{"IDS_LOCAL_PORT_VPN", IDC_VPN_PORT, SETTINGS_PAGE_PROXY};
    return std::nullopt;
}
