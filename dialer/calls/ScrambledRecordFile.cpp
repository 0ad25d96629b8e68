/*
 * Stores records as scrambled lines and gives them back as plain text. Append and Replace share
 * one line writer, and Read undoes its line end, so the two sides must change together. Both
 * writers first make sure that the folder exists. Replace builds the new content in a second file
 * and swaps it in only once it is complete.
 */
#include "dialer/calls/ScrambledRecordFile.h"

#include "platform/FileStream.h"
#include "platform/Folders.h"
#include "platform/gui/TextConversion.h"
#include "shell/StringScrambler.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string Narrow(const QString& path) {
    return platform::WideToNarrow(path);
}

bool EnsureFolderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has no folder part, so there is nothing to create.
    return folder.empty() || platform::EnsurePrivateFolder(folder.string());
}

// The record and CR LF through a text-mode stream: CR CR LF on disk.
bool WriteRecord(platform::FileStream& file, const CStringScrambler& scrambler,
                 const QString& record) {
    return file.Write(Narrow(scrambler.Scramble(record)) + "\r\n");
}

} // namespace

QString PerUserFilePath(const QString& dataFolder, const CStringScrambler& scrambler,
                        const QString& prefix, const QString& userId) {
    return QString::fromStdString(
        platform::JoinPath(Narrow(dataFolder), Narrow(scrambler.Scramble(prefix + userId))));
}

bool CScrambledRecordFile::Append(const QString& record) const {
    const std::string path = Narrow(path_);
    if (!EnsureFolderOf(path))
        return false;
    platform::FileStream file;
    if (!file.Open(path, "at"))
        return false;
    const bool written = WriteRecord(file, scrambler_, record);
    // Close comes first so that it runs even after a failed write; its own result counts too,
    // since buffered bytes may fail only then.
    return file.Close() && written;
}

bool CScrambledRecordFile::Read(const std::function<bool(const QString&)>& take) const {
    std::ifstream in(Narrow(path_), std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        // The stored line runs up to and with its LF; its last two bytes are
        // the line end (a last line without LF loses two bytes all the same).
        const std::size_t stored = line.size() + (in.eof() ? 0 : 1);
        // Too short to hold a record; it also keeps the unsigned stored - 2 below from wrapping
        // around.
        if (stored <= 2)
            continue;
        // Eight hex digits are stored as 11 bytes. getline removes the LF and leaves 10, stored is
        // 11 again, and 9 remain: the digits and one CR.
        line.resize(stored - 2);
        if (!take(scrambler_.Unscramble(
                QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())))))
            break;
    }
    return true;
}

bool CScrambledRecordFile::Replace(const QStringList& records) const {
    const std::string path = Narrow(path_);
    if (!EnsureFolderOf(path))
        return false;
    // Lies in the same folder, so the rename stays within one file system and can replace the old
    // file in one step.
    const std::string temporary = path + ".new";
    platform::FileStream file;
    if (!file.Open(temporary, "wt"))
        return false;
    bool written = true;
    for (const QString& record : records)
        written = written && WriteRecord(file, scrambler_, record);
    // The order matters: the file is closed first in every case, and the rename is reached only
    // when each write and the close succeeded.
    if (!file.Close() || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool CScrambledRecordFile::Remove() const {
    // ENOENT means the file was already missing, which counts as removed.
    return std::remove(Narrow(path_).c_str()) == 0 || errno == ENOENT;
}
