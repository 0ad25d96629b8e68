/*
 * Runs each settings request of the main window on a storage context built for that call and
 * dropped at its end. The registry key and site domain are therefore read afresh each time, and
 * the user id is asked for at the moment of use.
 */
#include "dialer/settings/SettingsWindow.h"

#include "dialer/settings/HostResolver.h"
#include "dialer/settings/SettingsDlg.h"
#include "dialer/settings/SettingsStorage.h"
#include "shell/AppFolders.h"
#include "shell/ProfileRegistry.h"
#include "shell/Registry.h"
#include "shell/StringScrambler.h"

namespace {

// What the storage operations work with for one use: the profile's key,
// the system's resolver and the installation's site domain.
struct StorageContext {
    CRegistry key{QString::fromUtf16(kProfileRegistryKey)};
    CSystemResolver resolver;
    CStringScrambler scrambler;
    // Must stay the last member: it takes the three above by address or reference, and SiteDomain
    // reads the key while this is being built.
    CSettingsStorage storage{&key, resolver, scrambler, GetAppDir(), SiteDomain()};

    QString SiteDomain() {
        QString domain;
        if (!key.GetString(kSiteDomainValue, domain, 255) || domain.isEmpty())
            domain = QString::fromUtf16(kDefaultSiteDomain);
        return domain;
    }
};

} // namespace

void CSettingsWindow::LoadSettings(CUserProfile& profile) {
    StorageContext context;
    context.storage.LoadSettings(profile, userId_());
}

void CSettingsWindow::LoadRingtoneList(CUserProfile& profile) {
    StorageContext context;
    context.storage.ReloadRingFiles(profile, userId_());
}

int CSettingsWindow::RunSettings(CUserProfile& profile, int page) {
    // Declared before the dialog, which holds a reference to its storage, so it is destroyed after
    // it.
    StorageContext context;
    CSettingsDlg dialog(profile, userId_(), context.storage, sound_, audio_);
    if (page != 0)
        dialog.SetPage(page);
    // A dialog that cannot be set up gives the same result as Cancel.
    if (!dialog.OnInitDialog())
        return 2;
    return dialog.DoModal();
}
