// The settings dialog's storage operations, usable without its window:
// the stored settings into the profile and back, the site's SIP proxy
// address, the six site names and the ring files.
//
// Folders: the program folder holds skins/ (ringtones.txt, the installed
// ring files) and data/ (the per-user ring list, named by the scrambled
// "ring-" + user id). The user id is the provider's user id from the login
// reply, the same one the ring list's writer names the file by.
//
// UI thread only; ResolveSiteProxy blocks on the name look-up.
#pragma once

#include <QString>
#include <QStringList>

class CRegistry;
class CStringScrambler;
class IHostResolver;
struct CUserProfile;

// The site names and codec names the lists offer, in their positions.
QStringList BuildSiteNames();
QStringList CodecNames();

// The registry value naming the provider's domain, appended to "site<n>";
// its default when absent.
inline constexpr char16_t kSiteDomainValue[] = u"SiteDomain";
inline constexpr char16_t kDefaultSiteDomain[] = u".halvix.example";

class CSettingsStorage {
  public:
    // key may be null or closed: loading then only lists the ring files,
    // saving writes nothing. Everything given must outlive the object.
    CSettingsStorage(CRegistry* key, IHostResolver& resolver, const CStringScrambler& scrambler,
                     QString programFolder, QString domainSuffix);

    void LoadSettings(CUserProfile& profile, const QString& userId) const;
    void SaveSettings(CUserProfile& profile) const;
    // "site<SIPProxy + 1>" + the domain suffix, looked up; else the skin's
    // fallback address of the site; else the address stays as it was.
    void ResolveSiteProxy(CUserProfile& profile) const;
    // Fills profile.ringFiles with the existing files named by
    // skins/ringtones.txt, then by the user's ring list; returns the names
    // the ring list box shows, one per file, in the same positions.
    QStringList LoadRingtoneList(CUserProfile& profile, const QString& userId) const;
    // LoadRingtoneList, then a ring index outside the new list becomes 0:
    // what loading the settings and a login reply do.
    void ReloadRingFiles(CUserProfile& profile, const QString& userId) const;

  private:
    CRegistry* key_;
    IHostResolver& resolver_;
    const CStringScrambler& scrambler_;
    QString programFolder_;
    QString domainSuffix_;
};
