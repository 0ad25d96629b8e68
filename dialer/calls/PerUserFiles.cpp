/*
 * Decides where the per-user files lie and reads and writes the redial list through
 * CScrambledRecordFile. The two path functions differ only in their prefix and in whose user id
 * they are given, which keeps the call log and the redial list of one user apart. The login-only
 * setting goes to the profile's registry key instead.
 */
#include "dialer/calls/PerUserFiles.h"

#include "dialer/calls/ScrambledRecordFile.h"
#include "platform/Folders.h"
#include "platform/gui/TextConversion.h"
#include "shell/AppFolders.h"
#include "shell/ProfileRegistry.h"

QString PerUserDataFolder() {
    return QString::fromStdString(platform::JoinPath(platform::WideToNarrow(GetAppDir()), "data"));
}

QString CallLogFilePath(const QString& dataFolder, const CStringScrambler& scrambler,
                        const QString& profileUserId) {
    return PerUserFilePath(dataFolder, scrambler, QStringLiteral("calllog-"), profileUserId);
}

QString RedialFilePath(const QString& dataFolder, const CStringScrambler& scrambler,
                       const QString& replyUserId) {
    return PerUserFilePath(dataFolder, scrambler, QStringLiteral("phone-"), replyUserId);
}

QStringList LoadRedialFile(const QString& path, const CStringScrambler& scrambler) {
    QStringList numbers;
    CScrambledRecordFile(path, scrambler).Read([&numbers](const QString& number) {
        numbers.append(number);
        // Returning false after the tenth number ends the read, so later lines are not
        // unscrambled.
        return numbers.size() < kRedialFileEntries;
    });
    return numbers;
}

bool SaveRedialFile(const QString& path, const CStringScrambler& scrambler,
                    const QStringList& numbers) {
    // An empty list counts as success and never reaches Replace, which would otherwise leave an
    // empty file.
    return numbers.isEmpty() || CScrambledRecordFile(path, scrambler).Replace(numbers);
}

void SaveShowLoginOnly(const CUserProfile& profile) {
    const std::unique_ptr<CRegistry> key = CRegistry::Open(QString::fromUtf16(kProfileRegistryKey));
    if (key)
        key->SetDword(QStringView(ProfileValue::ShowLoginOnly),
                      static_cast<std::uint32_t>(profile.showLoginOnly));
}
