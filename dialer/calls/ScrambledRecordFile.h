// A per-user data file (call log, redial list): one record per line, the
// record's scrambled text (CStringScrambler) followed by the bytes CR CR LF,
// the line end that a CR LF written in text mode leaves. A reader takes a
// line up to its LF, drops its last two bytes and unscrambles the rest; the
// CR left over is an odd hex digit, which unscrambling ignores. Lines of any
// length are read whole. Files are created private to the user (0600).
//
// One object belongs to one thread at a time.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class CStringScrambler;

// The file of a per-user record kind in the data folder: its name is the
// scrambled text of prefix + userId (hex digits only, so no user id can
// steer the path).
QString PerUserFilePath(const QString& dataFolder, const CStringScrambler& scrambler,
                        const QString& prefix, const QString& userId);

class CScrambledRecordFile {
  public:
    CScrambledRecordFile(QString path, const CStringScrambler& scrambler)
        : path_(std::move(path)), scrambler_(scrambler) {}

    const QString& Path() const { return path_; }

    // Appends one record, creating the file (and its folder) when missing.
    // False when it cannot be opened or written.
    bool Append(const QString& record) const;

    // Gives each record's plain text, in file order, to take until take
    // returns false. Lines shorter than two bytes and lines that are empty
    // once their line end is dropped are skipped. False when the file
    // cannot be opened (a missing file included).
    bool Read(const std::function<bool(const QString& record)>& take) const;

    // Replaces the file with the records. They are written to a file beside
    // it that is then renamed over it, so a failure leaves the old file
    // whole. False on failure.
    bool Replace(const QStringList& records) const;

    // Deletes the file; true when it is gone (also when it was not there).
    bool Remove() const;

  private:
    QString path_;
    const CStringScrambler& scrambler_;
};
