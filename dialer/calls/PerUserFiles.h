// The subscriber's own files and the one setting the dialer writes outside
// its dialogs: the call log (named with the profile's user id), the redial
// file (named with the login reply's user id), and ShowLoginOnly.
//
// UI thread only.
#pragma once

#include <QString>
#include <QStringList>

class CStringScrambler;
struct CUserProfile;

// The program folder's "data" folder, where the per-user files live.
QString PerUserDataFolder();

QString CallLogFilePath(const QString& dataFolder, const CStringScrambler& scrambler,
                        const QString& profileUserId);
QString RedialFilePath(const QString& dataFolder, const CStringScrambler& scrambler,
                       const QString& replyUserId);

// The redial file holds at most this many numbers that are read.
inline constexpr int kRedialFileEntries = 10;

// The numbers of the redial file in file order (oldest first), at most
// kRedialFileEntries; empty when the file is missing.
QStringList LoadRedialFile(const QString& path, const CStringScrambler& scrambler);

// Replaces the file with the numbers in list order. An empty list leaves
// the file as it is. False when the file could not be written (the old one
// then stays whole).
bool SaveRedialFile(const QString& path, const CStringScrambler& scrambler,
                    const QStringList& numbers);

// Writes the profile's ShowLoginOnly as the DWORD value "ShowLoginOnly" of
// the program's key; nothing when the key cannot be opened.
void SaveShowLoginOnly(const CUserProfile& profile);
