/*
 * Copies a user profile from a registry key into memory and back, one value at a time. Loading
 * uses two readers: one leaves a field alone when its value is missing, the other sets it to 0, so
 * the caller has to put its defaults into the profile first. The credentials mode is read before
 * the credentials text because it decides whether that text is read at all. Saving writes a
 * smaller set of values.
 */
#include "shell/ProfileRegistry.h"

namespace {

// A DWORD into a signed field; when absent the field is left alone.
bool ReadNumber(CRegistry& key, QStringView name, std::int32_t& field) {
    std::uint32_t value = 0;
    if (!key.GetDword(name, value))
        return false;
    // A stored 0xFFFFFFFF becomes -1. SaveProfileValues casts the other way, so negative numbers
    // survive a save and a load.
    field = static_cast<std::int32_t>(value);
    return true;
}

// A DWORD into a signed field that becomes 0 when the value is absent.
bool ReadNumberOrZero(CRegistry& key, QStringView name, std::int32_t& field) {
    if (ReadNumber(key, name, field))
        return true;
    field = 0;
    return false;
}

} // namespace

bool ApplyRememberedCredentials(const QString& plain, CUserProfile& profile) {
    qsizetype colon = plain.indexOf(QLatin1Char(':'));
    // "12:34" has its colon at 2 and splits into "12" and "34". ":34" (0), "12:" (2, the last
    // index) and a text without a colon (-1) are refused. Later colons stay in the PIN: "a:b:c"
    // gives "b:c".
    if (colon <= 0 || colon == plain.size() - 1)
        return false;
    profile.userId = plain.left(colon);
    profile.pin = plain.mid(colon + 1);
    return true;
}

ProfileValuesFound LoadProfileValues(CRegistry& key, CUserProfile& profile,
                                     const CStringScrambler& scrambler) {
    using namespace ProfileValue;
    ProfileValuesFound found;
    found.sipProxy = ReadNumber(key, SIPProxy, profile.siteIndex);
    ReadNumberOrZero(key, ChkBox, profile.rememberCredentials);
    if (profile.rememberCredentials != 0 && profile.rememberCredentials != 1)
        profile.rememberCredentials = 0;
    ReadNumber(key, SIPProxyPort, profile.sipProxyPort);
    ReadNumberOrZero(key, ShowLoginOnly, profile.showLoginOnly);
    ReadNumberOrZero(key, AudioDevIndex, profile.audioDeviceIndex);
    ReadNumber(key, Bandwidth, profile.codec);
    ReadNumber(key, LocalPort, profile.localSipPort);
    ReadNumber(key, RTPPortLow, profile.rtpPortLow);
    ReadNumber(key, RTPPortHigh, profile.rtpPortHigh);
    ReadNumber(key, MD, profile.credentialsMode);
    QString text;
    // The text only proves that the value exists. When it is missing the flag keeps its earlier
    // state and is not cleared.
    if (key.GetString(XmlLogin, text, kXmlLoginCapacity))
        profile.xmlLogin = 1;
    key.GetString(AudioDevice, profile.audioDeviceName, kAudioDeviceCapacity);
    ReadNumberOrZero(key, rt, profile.ringIndex);
    // The mode is tested first, so UID is not read in any other mode. If MD was missing, this
    // tests the mode the profile held before the load.
    if (profile.credentialsMode == kRememberCredentialsMode &&
        key.GetString(UID, text, kUidCapacity))
        ApplyRememberedCredentials(scrambler.Unscramble(text), profile);
    ReadNumber(key, SIPProxyPort, profile.sipProxyPort);
    ReadNumberOrZero(key, VPNActivated, profile.relayMode);
    // A missing port and a stored 0 both leave 0 in the field; the returned flag is what tells
    // them apart.
    found.vpnPort = ReadNumberOrZero(key, VPNPort, profile.relayPort);
    return found;
}

bool SaveProfileValues(CRegistry& key, const CUserProfile& profile) {
    using namespace ProfileValue;
    auto dword = [&](QStringView name, std::int32_t value) {
        return key.SetDword(name, static_cast<std::uint32_t>(value));
    };
    // Only this result is kept; the writes below go ahead even when this one fails.
    bool sipProxyWritten = dword(SIPProxy, profile.siteIndex);
    dword(AudioDevIndex, profile.audioDeviceIndex);
    dword(SIPProxyPort, profile.sipProxyPort);
    dword(Bandwidth, profile.codec);
    dword(LocalPort, profile.localSipPort);
    dword(RTPPortLow, profile.rtpPortLow);
    dword(RTPPortHigh, profile.rtpPortHigh);
    key.SetString(AudioDevice, profile.audioDeviceName);
    dword(SIPProxyPort, profile.sipProxyPort);
    dword(VPNActivated, profile.relayMode);
    dword(rt, profile.ringIndex);
    dword(VPNPort, profile.relayPort);
    return sipProxyWritten;
}
