// The profile's persistent part: the key under HKEY_CURRENT_USER, its
// sixteen value names, how a load treats each value, and the order of the
// writes. The settings dialog's load and save build on these two steps
// (adding the site resolution, the range checks that need the ring files
// and the site list, and the relay-port move).
//
// UI thread only.
#pragma once

#include "shell/Registry.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"

#include <QString>

inline constexpr char16_t kProfileRegistryKey[] = u"Software\\DEZO\\DEZO";

// The value names, spelled as stored.
namespace ProfileValue {
inline constexpr char16_t SIPProxy[] = u"SIPProxy";
inline constexpr char16_t ChkBox[] = u"ChkBox";
inline constexpr char16_t SIPProxyPort[] = u"SIPProxyPort";
inline constexpr char16_t ShowLoginOnly[] = u"ShowLoginOnly";
inline constexpr char16_t AudioDevIndex[] = u"AudioDevIndex";
inline constexpr char16_t Bandwidth[] = u"Bandwidth";
inline constexpr char16_t LocalPort[] = u"LocalPort";
inline constexpr char16_t RTPPortLow[] = u"RTPPortLow";
inline constexpr char16_t RTPPortHigh[] = u"RTPPortHigh";
inline constexpr char16_t MD[] = u"MD";
inline constexpr char16_t XmlLogin[] = u"XmlLogin";
inline constexpr char16_t AudioDevice[] = u"AudioDevice";
inline constexpr char16_t rt[] = u"rt";
inline constexpr char16_t UID[] = u"UID";
inline constexpr char16_t VPNActivated[] = u"VPNActivated";
inline constexpr char16_t VPNPort[] = u"VPNPort";
} // namespace ProfileValue

// Characters read from the text values. XmlLogin's content is never used.
// Audio device names from the sound system can be longer than 64
// characters, and a cut name never again equals the device's own name, so
// the saved device would silently fall back to the first one: the device
// name is read up to 255 characters, the most that fits the 512-byte value
// buffer. UID's 256 characters likewise end at 255 in practice.
inline constexpr int kXmlLoginCapacity = 64;
inline constexpr int kAudioDeviceCapacity = 255;
inline constexpr int kUidCapacity = 256;

// What a load found, for the steps that depend on a value's presence.
struct ProfileValuesFound {
    bool sipProxy = false;
    bool vpnPort = false;
};

// Turns the remembered-credentials text "userid:PIN" into the profile's
// user id and PIN: split at the first ":", only when that colon stands
// neither first nor last; otherwise both stay as they were. True when it
// split.
bool ApplyRememberedCredentials(const QString& plain, CUserProfile& profile);

// Reads the sixteen values in their stored order into the profile. A
// missing value leaves its field alone, except ChkBox, ShowLoginOnly,
// AudioDevIndex, rt, VPNActivated and VPNPort, which become 0; a ChkBox
// other than 0 or 1 counts as 0; XmlLogin of any type sets the flag to 1.
// UID is read, unscrambled with scrambler and applied only when MD
// holds kRememberCredentialsMode as a number. SIPProxyPort is read again
// after UID.
ProfileValuesFound LoadProfileValues(CRegistry& key, CUserProfile& profile,
                                     const CStringScrambler& scrambler);

// Writes SIPProxy, AudioDevIndex, SIPProxyPort, Bandwidth, LocalPort,
// RTPPortLow, RTPPortHigh, AudioDevice, SIPProxyPort again, VPNActivated,
// rt and VPNPort, in that order. ChkBox, UID, MD, XmlLogin and
// ShowLoginOnly are written elsewhere or never. Returns whether the
// SIPProxy write succeeded; other failures are not reported.
bool SaveProfileValues(CRegistry& key, const CUserProfile& profile);
