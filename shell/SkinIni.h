// A skin description file read with the Windows private-profile rules:
// section and key names match without regard to case, blanks around names
// and values are dropped, a value wrapped in matching single or double
// quotes loses them, the first section and the first key of a name win, and
// CR LF or LF both end a line. Lines starting with ";" and lines without "="
// are not keys. A value is cut to 2047 characters and a section's key list
// to what fits 8192 characters with a terminator after each name.
//
// The file is UTF-8 (a UTF-8 or UTF-16LE byte-order mark is honoured) and
// is read once, on first use. UI thread; copying copies the path only.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class CSkinIni {
  public:
    explicit CSkinIni(QString path);
    CSkinIni(const CSkinIni& other);
    CSkinIni& operator=(const CSkinIni& other);
    ~CSkinIni();

    const QString& Path() const { return path_; }

    // The value, or the default when the section or key is missing.
    QString GetValue(const QString& section, const QString& key,
                     const QString& defaultValue = {}) const;

    // Empties the list, appends the section's key names in file order
    // (repeats included) and returns true when at least one was appended.
    bool GetKeys(const QString& section, QStringList& keys) const;

    static constexpr int kMaxValueLength = 2047;
    static constexpr int kKeyListBuffer = 8192;
    // Larger files are not skin descriptions; they read as empty.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

  private:
    struct Parsed;
    const Parsed& Content() const;

    QString path_;
    mutable std::unique_ptr<Parsed> parsed_;
};
