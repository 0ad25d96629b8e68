// The settings dialog's OK path without widgets: what its controls hold,
// turned into profile fields (ReadControls), and the ordered checks those
// fields must pass before they are kept (ValidateSettings). Plain
// functions; the dialog reads into a copy of the profile and keeps the copy
// only when it passes, so a refused OK never reaches the live profile.
#pragma once

#include <QString>

#include <optional>

struct CUserProfile;

// Pages of the settings dialog.
inline constexpr int SETTINGS_PAGE_AUDIO = 1;
inline constexpr int SETTINGS_PAGE_BANDWIDTH = 2;
inline constexpr int SETTINGS_PAGE_RINGTONE = 4;

// Control ids of the settings dialog that the checks move the focus to.
inline constexpr int IDC_SIP_PROXY_PORT = 1004;
inline constexpr int IDC_LOCAL_PORT = 1009;
inline constexpr int IDC_VPN_PORT = 1027;
inline constexpr int IDC_RTP_HIGH = 1057;

// What the controls show when OK is pressed.
struct SettingsControlValues {
    int codec = 0;                                                       // codec list selection
    int site = 0;                                                        // site list selection
    QString localPort, rtpPortLow, rtpPortHigh, sipProxyPort, relayPort; // edit texts
    bool relayOn = false;
    int ring = -1;      // ring list selection, -1 when none
    QString deviceName; // selected device text, empty when the list is empty
};

// The signed number an edit holds, 0 when it holds none. Saturates at the
// ends of the 32-bit range instead of overflowing.
int ReadEditNumber(const QString& text);

// Copies the controls into profile, clamping the RTP range: high above
// 65000 becomes 65000, low below 10 becomes 10 and above 65000 becomes
// 64998.
void ReadControls(const SettingsControlValues& controls, CUserProfile& profile);

struct SettingsRefusal {
    const char* key; // language key of the message
    int focus;       // control id
    int page;
};

// The checks in their fixed order; the first that fails is returned. After
// the SIP proxy port range check passes, a local port below 1 becomes 6060
// and one above 65535 becomes the lowest RTP port - 2. The relay port is
// checked only with the relay on.
std::optional<SettingsRefusal> ValidateSettings(CUserProfile& profile);
