#include "dialer/DialerStandIns.h"

#include "shell/ProfileRegistry.h"
#include "shell/UserProfile.h"

void CStoredSettings::LoadSettings(CUserProfile& profile) {
    CRegistry key{QString::fromUtf16(kProfileRegistryKey)};
    if (!key.IsOpen())
        return;
    const ProfileValuesFound found = LoadProfileValues(key, profile, CStringScrambler());
    // The site's proxy: its fallback address from the skin (the site's own
    // host name is not looked up yet).
    if (!found.sipProxy)
        return;
    if (profile.siteIndex < 0 || profile.siteIndex > 5)
        profile.siteIndex = 0;
    const QStringList* fallback = profile.fallbackProxyAddresses;
    if (fallback && profile.siteIndex < fallback->size())
        profile.sipProxyAddress = fallback->at(profile.siteIndex);
}
