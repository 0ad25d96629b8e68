// CReplyFile reads a whole downloaded reply file (login, balance and rate
// replies) as narrow text and appends it to a wide string.
//
// One object belongs to one thread at a time.
#pragma once

#include <QString>

class CReplyFileBase {
  public:
    virtual ~CReplyFileBase() = default;
};

class CReplyFile : public CReplyFileBase {
  public:
    explicit CReplyFile(const QString& path) : path_(path) {}
    ~CReplyFile() override = default;

    // Appends the file's bytes up to its first NUL (or all of them),
    // converted from narrow text, to text, and returns 0. On failure returns
    // the system error code (ENOENT, 2, for a missing file; EISDIR, or
    // EINVAL for anything else that is not a regular file; EFBIG for a file
    // larger than kMaxReplyFileSize) and leaves text as it was.
    int ReadAll(QString& text) const;

    // The provider's replies are a few kilobytes; a larger file is not one
    // of them and is not read into memory.
    static constexpr long long kMaxReplyFileSize = 4 * 1024 * 1024;

  private:
    QString path_;
};
