// CUserProfile: the one record of the subscriber's credentials and
// settings. It lives in the application object for the whole run; the main
// window and the login, settings and call-log dialogs read and write its
// fields in place. Plain data: no base, nothing virtual. Texts start empty
// and numbers 0; the main window's start-up sets the few that start
// otherwise (billing mode, call-log columns, layout and duration format).
//
// UI thread only. The engine gets copies of the settings it needs.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

struct CUserProfile {
    QString userId;
    QString pin;
    QString sipProxyAddress; // the proxy as a dotted quad
    QString audioDeviceName;
    // The skin's fallback proxy addresses, indexed by the site index. Owned
    // by the main window, which clears this pointer when it goes, because
    // the profile outlives it.
    const QStringList* fallbackProxyAddresses = nullptr;
    QStringList ringFiles; // full paths of the ring files offered

    std::int32_t siteIndex = 0;       // SIPProxy: which of the six sites is the proxy
    std::int32_t codec = 0;           // Bandwidth: 0 G723, 1 G729, 2 G711
    std::int32_t sipProxyPort = 0;    // SIPProxyPort
    std::int32_t localSipPort = 0;    // LocalPort
    std::int32_t rtpPortLow = 0;      // RTPPortLow
    std::int32_t rtpPortHigh = 0;     // RTPPortHigh
    std::int32_t credentialsMode = 0; // MD: kRememberCredentialsMode lets credentials be remembered
    // XmlLogin: 1 when the value exists, and the main window logs in with
    // the provider's service.
    std::int32_t xmlLogin = 0;
    std::int32_t rememberCredentials = 0; // ChkBox
    std::int32_t audioDeviceIndex = 0;    // AudioDevIndex
    std::int32_t relayMode = 0;           // VPNActivated: 1 turns the relay ("VPN") mode on
    std::int32_t relayPort = 0;           // VPNPort: local port of the relay socket
    std::int32_t relayType = 0;           // relay header format, from the login reply
    QString relayServerHost;
    std::int32_t relayServerPort = 0;
    std::int32_t ringIndex = 0; // rt: position in ringFiles
    QString stunServerHost;
    std::int32_t stunServerPort = 0;
    std::int32_t billingMode = 0; // 1 count-up, 2 prepaid countdown, 3 count-up with rate request
    std::int32_t settingsWhenNoAudioDevice = 0;
    std::int32_t stunEnabled = 0;
    std::array<std::int32_t, 8> callLogColumns{}; // 1 shows call-log column 1 to 8
    std::int32_t callLogLayout = 0;               // 1 = left to right
    std::int32_t callLogDurationFormat = 0;       // 1 = h:m:s, otherwise whole minutes
    std::int32_t showLoginOnly = 0;
};

// The credentials mode, set from outside the program, under which the
// login dialog may remember user id and PIN.
inline constexpr std::int32_t kRememberCredentialsMode = 4957;
