/*
 * Moves the settings between the registry and the profile, turns the chosen site into a SIP proxy
 * address and lists the ring files. Loading reads the registry values first, resolves the site if
 * a proxy setting was found, separates clashing ports and then rebuilds the ring list, so the ring
 * index is checked against files that exist now. Saving writes the values and then resolves the
 * site again. The profile carries all results; the storage object itself keeps no state between
 * calls.
 */
#include "dialer/settings/SettingsStorage.h"

#include "dialer/settings/HostResolver.h"
#include "shell/ProfileRegistry.h"
#include "shell/Registry.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"

#include <QFileInfo>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Bounds both the names offered and the stored site index; positions run from 0 to 5 while the
// names and hosts count from 1.
constexpr int kSiteCount = 6;

// The lines of a file as the program's text readers take them: each line
// without its last two bytes (its CR LF; the CR left of a CR CR LF line is
// harmless to the unscrambler), empty ones skipped. No length limit, so a
// long path is never split. Empty when the file cannot be read.
std::vector<std::string> ReadRecordLines(const QString& path) {
    std::vector<std::string> lines;
    std::ifstream in(path.toStdString(), std::ios::binary);
    if (!in)
        return lines;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t start = 0;
    while (start < bytes.size()) {
        // The end is moved past the LF so that the length includes the line ending: "a.wav" with
        // CR LF is 7 bytes, of which 5 are kept.
        std::size_t end = bytes.find('\n', start);
        end = end == std::string::npos ? bytes.size() : end + 1;
        const std::size_t length = end - start;
        if (length > 2)
            lines.push_back(bytes.substr(start, length - 2));
        start = end;
    }
    return lines;
}

// Without a slash lastIndexOf gives -1, so mid starts at 0 and the whole text is shown.
QString ShownName(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

QStringList BuildSiteNames() {
    QStringList names;
    for (int i = 1; i <= kSiteCount; ++i)
        names << QStringLiteral("Dezo Site %1").arg(i);
    return names;
}

QStringList CodecNames() {
    return {QStringLiteral("G723"), QStringLiteral("G729"), QStringLiteral("G711")};
}

CSettingsStorage::CSettingsStorage(CRegistry* key, IHostResolver& resolver,
                                   const CStringScrambler& scrambler, QString programFolder,
                                   QString domainSuffix)
    : key_(key), resolver_(resolver), scrambler_(scrambler),
      programFolder_(std::move(programFolder)), domainSuffix_(std::move(domainSuffix)) {}

void CSettingsStorage::LoadSettings(CUserProfile& profile, const QString& userId) const {
    if (key_ && key_->IsOpen()) {
        const ProfileValuesFound found = LoadProfileValues(*key_, profile, scrambler_);
        if (found.sipProxy) {
            // Checked before resolving, because the index goes into the host name and selects the
            // fallback address.
            if (profile.siteIndex < 0 || profile.siteIndex >= kSiteCount)
                profile.siteIndex = 0;
            ResolveSiteProxy(profile);
        }
        // The relay and the local SIP port must differ. The relay port moves by two: 6060 becomes
        // 6062, while 64998 becomes 64996 so that the step does not climb further.
        if (found.vpnPort && profile.relayMode != 0 && profile.relayPort == profile.localSipPort)
            profile.relayPort += profile.relayPort < 64998 ? 2 : -2;
    }
    ReloadRingFiles(profile, userId);
}

void CSettingsStorage::ReloadRingFiles(CUserProfile& profile, const QString& userId) const {
    LoadRingtoneList(profile, userId);
    // The unsigned comparison also catches a negative index: -1 becomes 4294967295, beyond any
    // list. With an empty list the index ends as 0, so 0 does not prove that a ring file exists.
    if (static_cast<std::uint32_t>(profile.ringIndex) >=
        static_cast<std::uint32_t>(profile.ringFiles.size()))
        profile.ringIndex = 0;
}

void CSettingsStorage::SaveSettings(CUserProfile& profile) const {
    if (!key_ || !key_->IsOpen())
        return;
    // The site may have changed along with the saved values, so the proxy address is derived again
    // from the new index. This can block on the look-up.
    if (SaveProfileValues(*key_, profile))
        ResolveSiteProxy(profile);
}

void CSettingsStorage::ResolveSiteProxy(CUserProfile& profile) const {
    const QString host = QStringLiteral("site%1").arg(profile.siteIndex + 1) + domainSuffix_;
    if (const auto address = resolver_.LookUpIPv4(host.toStdString())) {
        // The first octet sits in the top byte: 0xC0A80102 becomes 192.168.1.2.
        const std::uint32_t a = *address;
        profile.sipProxyAddress = QStringLiteral("%1.%2.%3.%4")
                                      .arg(a >> 24)
                                      .arg((a >> 16) & 0xFF)
                                      .arg((a >> 8) & 0xFF)
                                      .arg(a & 0xFF);
        return;
    }
    // A skin with fewer fallback addresses than sites leaves the address
    // as it was rather than reading past its list.
    const QStringList* fallback = profile.fallbackProxyAddresses;
    if (fallback && profile.siteIndex >= 0 && profile.siteIndex < fallback->size())
        profile.sipProxyAddress = fallback->at(profile.siteIndex);
}

QStringList CSettingsStorage::LoadRingtoneList(CUserProfile& profile, const QString& userId) const {
    profile.ringFiles.clear();
    QStringList shown;
    // Adds to both lists or to neither, so a row in the list box is also the index into ringFiles;
    // a missing file leaves no gap.
    auto offer = [&](const QString& path) {
        if (!QFileInfo::exists(path))
            return;
        profile.ringFiles << path;
        shown << ShownName(path);
    };
    const QString skins = programFolder_ + QStringLiteral("/skins/");
    for (const std::string& line : ReadRecordLines(skins + QStringLiteral("ringtones.txt")))
        offer(skins + QString::fromStdString(line));
    const QString ringList = programFolder_ + QStringLiteral("/data/") +
                             scrambler_.Scramble(QStringLiteral("ring-") + userId);
    // These lines are unscrambled one by one and used as paths as they stand, unlike the names in
    // ringtones.txt, which are relative to the skins folder.
    for (const std::string& line : ReadRecordLines(ringList))
        offer(scrambler_.Unscramble(QString::fromStdString(line)));
    return shown;
}
