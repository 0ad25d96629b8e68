/*
 * Reads and writes lines of text through a platform::FileStream. Narrow text and UTF-8 use the
 * stream's translating byte calls, while UTF-16 goes through ReadUnit and WriteUnits, which use
 * the raw calls and leave byte order and text-mode line ends to this class. The encoding is looked
 * up on each call, but the mark is handled only in Open, so the encoding must be set before and
 * left alone while the file is open.
 */
#include "shell/TextFile.h"

#include "platform/gui/TextConversion.h"

#include <string>

namespace {

std::string_view ByteOrderMark(std::int32_t encoding) {
    switch (encoding) {
    case CTextFile::kUtf16Le:
        return "\xFF\xFE";
    case CTextFile::kUtf16Be:
        return "\xFE\xFF";
    case CTextFile::kUtf32Le:
        // The length is given because the mark contains zero bytes. Built from a plain literal,
        // this view would end after two bytes and the next one would be empty.
        return std::string_view("\xFF\xFE\0\0", 4);
    case CTextFile::kUtf32Be:
        return std::string_view("\0\0\xFE\xFF", 4);
    case CTextFile::kUtf8:
        return "\xEF\xBB\xBF";
    default:
        return {};
    }
}

bool IsUtf16(std::int32_t encoding) { return encoding == CTextFile::kUtf16Le || encoding == CTextFile::kUtf16Be; }

bool IsByteOriented(std::int32_t encoding) { return encoding == CTextFile::kNarrow || encoding == CTextFile::kUtf8; }

} // namespace

int CTextFile::Open(const QString& path, std::string_view mode) {
    if (!stream_.Open(platform::WideToNarrow(path), mode))
        return 0;
    std::string_view mark = ByteOrderMark(encoding_);
    // A mode with neither letter, such as "a", writes no mark and does not move the position.
    if (mode.find('w') != std::string_view::npos) {
        if (!stream_.WriteRaw(mark)) {
            // A file whose mark could not be written is closed again, so a result of 0 leaves no
            // open stream.
            stream_.Close();
            return 0;
        }
    } else if (mode.find('r') != std::string_view::npos) {
        stream_.Seek(static_cast<long>(mark.size()));
    }
    return 1;
}

void CTextFile::Close() { stream_.Close(); }

bool CTextFile::ReadUnit(char16_t& unit) {
    // Raw reads are needed because half of a unit can look like a line end: U+010A is stored
    // little-endian as 0A 01.
    int first = stream_.ReadRawByte();
    if (first < 0)
        return false;
    int second = stream_.ReadRawByte();
    if (second < 0)
        return false; // a lone trailing byte is no unit
    unit = encoding_ == kUtf16Le ? static_cast<char16_t>(first | (second << 8))
                                 : static_cast<char16_t>((first << 8) | second);
    return true;
}

bool CTextFile::ReadLine(QString& line) {
    if (!stream_.IsOpen())
        return false;
    if (IsByteOriented(encoding_)) {
        std::string bytes;
        bool newline = false;
        // The bytes are collected up to LF and decoded together, since one character may take
        // several bytes. In UTF-8 an LF byte never occurs inside a longer character.
        for (int c = stream_.ReadByte(); c >= 0; c = stream_.ReadByte()) {
            if (c == '\n') {
                newline = true;
                break;
            }
            bytes += static_cast<char>(c);
        }
        line = encoding_ == kUtf8 ? QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
                                  : platform::NarrowToWide(bytes);
        return newline;
    }
    if (!IsUtf16(encoding_))
        return false;
    QString units;
    bool newline = false;
    char16_t unit = 0;
    while (ReadUnit(unit)) {
        if (unit == u'\n') {
            newline = true;
            break;
        }
        units += QChar(unit);
    }
    // Text mode reads CR LF as LF; big-endian lines lose the CR in any mode.
    if (newline && units.endsWith(u'\r') && (stream_.IsTextMode() || encoding_ == kUtf16Be))
        units.chop(1);
    line = units;
    return newline;
}

bool CTextFile::WriteUnits(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()) * 2 + 4);
    auto append = [&](char16_t unit) {
        char low = static_cast<char>(unit & 0xFF);
        char high = static_cast<char>(unit >> 8);
        if (encoding_ == kUtf16Le) {
            bytes += low;
            bytes += high;
        } else {
            bytes += high;
            bytes += low;
        }
    };
    for (QChar c : text) {
        // WriteRaw bypasses the stream's translation, so the CR is added here, also for an LF
        // inside the text. In text mode the line end CR LF becomes 0D 00 0D 00 0A 00 in
        // little-endian.
        if (c == u'\n' && stream_.IsTextMode())
            append(u'\r');
        append(c.unicode());
    }
    return stream_.WriteRaw(bytes);
}

bool CTextFile::WriteLine(const QString& text) {
    if (!stream_.IsOpen())
        return false;
    if (IsByteOriented(encoding_)) {
        // Both buffers are declared outside the branches because bytes only points into one of
        // them and must stay valid until the write.
        QByteArray utf8;
        std::string narrow;
        std::string_view bytes;
        if (encoding_ == kUtf8) {
            utf8 = text.toUtf8();
            bytes = std::string_view(utf8.constData(), static_cast<size_t>(utf8.size()));
        } else {
            narrow = platform::WideToNarrow(text, text.size());
            bytes = narrow;
        }
        bool written = stream_.Write(bytes);
        stream_.Write("\r\n");
        return written;
    }
    if (!IsUtf16(encoding_))
        return false;
    bool written = WriteUnits(text);
    WriteUnits(QStringLiteral("\r\n"));
    return written;
}
