// CTextFile: a line-oriented text file in one of six encodings, with the
// byte-order mark of the encoding written when the file is opened for
// writing and skipped, unseen, when it is opened for reading.
//
//   code  encoding               mark          ReadLine / WriteLine
//   0     narrow text            none          bytes up to LF / text + CR LF
//   1     UTF-16 little-endian   FF FE         units up to LF / units + CR LF
//   2     UTF-16 big-endian      FE FF         as 1, bytes swapped; a CR before
//                                              the LF is dropped on reading
//   3     UTF-32 little-endian   FF FE 00 00   not supported (false)
//   4     UTF-32 big-endian      00 00 FE FF   not supported (false)
//   5     UTF-8 (the default)    EF BB BF      bytes up to LF / text + CR LF
//
// A mode without "b" is text mode (see platform::FileStream): the CR LF that
// WriteLine appends is stored as CR CR LF. For the UTF-16 codes the same
// translation works on 16-bit units rather than bytes.
//
// One object belongs to one thread at a time.
#pragma once

#include "platform/FileStream.h"

#include <QString>
#include <cstdint>
#include <string_view>

class CTextFile {
public:
    enum Encoding : std::int32_t {
        kNarrow = 0,
        kUtf16Le = 1,
        kUtf16Be = 2,
        kUtf32Le = 3,
        kUtf32Be = 4,
        kUtf8 = 5,
    };

    CTextFile() = default;
    ~CTextFile() = default;
    CTextFile(const CTextFile&) = delete;
    CTextFile& operator=(const CTextFile&) = delete;

    // Set before Open; the default is UTF-8.
    void SetEncoding(std::int32_t encoding) { encoding_ = encoding; }
    std::int32_t GetEncoding() const { return encoding_; }

    // Opens the file with a C-runtime mode text ("r", "wb", ...). A mode
    // containing "w" writes the byte-order mark; a mode containing "r"
    // moves past the mark's length without looking at the bytes (a UTF-8
    // file without a mark loses its first three bytes). Returns 1 when the
    // file is open, else 0.
    int Open(const QString& path, std::string_view mode);
    void Close();

    // Replaces line with the next line, without its LF (a CR before it stays,
    // except with code 2). True when the line ended with LF; false at the end
    // of the file (line then holds the last, unterminated line, which may be
    // empty), and for the codes 3 and 4, which leave line untouched.
    bool ReadLine(QString& line);

    // Writes the text and CR LF in the file's encoding. True when the whole
    // text was written (the line end does not count).
    bool WriteLine(const QString& text);

private:
    bool ReadUnit(char16_t& unit);
    bool WriteUnits(const QString& text);

    platform::FileStream stream_;
    std::int32_t encoding_ = kUtf8;
};
