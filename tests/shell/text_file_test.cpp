/*
 * Checks the line-based text file class byte by byte: what it writes for each encoding and open
 * mode, and what it makes of given bytes when reading. Callers choose the encoding before opening,
 * then write or read line by line. Binary mode leaves line ends as they are, while text mode
 * translates them, so the same line differs on disk between "w" and "wb". The last tests join both
 * directions and check that failed opens leave an object that refuses further work.
 */
#include "shell/TextFile.h"

#include "tests/common/TempFolder.h"

#include <gtest/gtest.h>

namespace {

using hbtest::ReadBytes;
using hbtest::WriteBytes;

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The bytes are a string view because UTF-16 and UTF-32 contain NULs; the sv literals keep the
// full length.
struct WriteCase {
    std::int32_t encoding;
    const char* mode;
    std::string_view bytes;
};

TEST(TextFile, WriteLineBytesPerEncodingAndMode) {
    hbtest::TempFolder dir;
    using namespace std::string_view_literals;
    // The literals are split after the mark because a hex escape would otherwise swallow a
    // following a, b or c as more digits. WriteLine ends a line with CR LF, and text mode puts
    // another CR before the LF. In UTF-16 that extra CR is a whole two-byte unit.
    const WriteCase cases[] = {
        {CTextFile::kUtf8, "wb", "\xEF\xBB\xBF" "abc\r\n"sv},
        {CTextFile::kUtf8, "w", "\xEF\xBB\xBF" "abc\r\r\n"sv}, // text mode
        {CTextFile::kNarrow, "wb", "abc\r\n"sv},
        {CTextFile::kUtf16Le, "wb", "\xFF\xFE" "a\0b\0c\0\r\0\n\0"sv},
        {CTextFile::kUtf16Be, "wb", "\xFE\xFF\0a\0b\0c\0\r\0\n"sv},
        {CTextFile::kUtf16Le, "w", "\xFF\xFE" "a\0b\0c\0\r\0\r\0\n\0"sv},
        {CTextFile::kUtf32Le, "wb", "\xFF\xFE\0\0"sv},
        {CTextFile::kUtf32Be, "wb", "\0\0\xFE\xFF"sv},
    };
    for (const WriteCase& c : cases) {
        std::string path = dir.File("out");
        CTextFile f;
        f.SetEncoding(c.encoding);
        ASSERT_EQ(f.Open(QString::fromStdString(path), c.mode), 1);
        // With UTF-32 the line is refused, yet the file still ends up holding the four-byte mark.
        bool supported = c.encoding != CTextFile::kUtf32Le && c.encoding != CTextFile::kUtf32Be;
        EXPECT_EQ(f.WriteLine(QStringLiteral("abc")), supported) << c.encoding;
        f.Close();
        EXPECT_EQ(ReadBytes(path), c.bytes) << "code " << c.encoding << " mode " << c.mode;
    }
}

TEST(TextFile, WriteLineEncodesNonAsciiText) {
    hbtest::TempFolder dir;
    std::string path = dir.File("out");
    CTextFile f;
    // No encoding is set here, so the bytes below also show that UTF-8 with a mark is the default.
    // The mark comes once, and an empty line adds just CR LF.
    ASSERT_EQ(f.Open(QString::fromStdString(path), "wb"), 1);
    EXPECT_TRUE(f.WriteLine(Q("caf\xC3\xA9")));
    EXPECT_TRUE(f.WriteLine(QString()));
    f.Close();
    EXPECT_EQ(ReadBytes(path), "\xEF\xBB\xBF" "caf\xC3\xA9\r\n\r\n");
}

struct ReadCase {
    std::int32_t encoding;
    const char* mode;
    std::string_view bytes;
    // The result tells whether a newline ended the line. The last text of a file without one comes
    // with false and is still valid, so a reader must use it before stopping.
    std::vector<std::pair<QString, bool>> lines; // text, ReadLine's result
};

TEST(TextFile, ReadLineSkipsMarkUnseenAndKeepsCr) {
    using namespace std::string_view_literals;
    hbtest::TempFolder dir;
    // Except in narrow files, the mark is skipped by length without a look at its bytes, so "ab"
    // alone in UTF-8 leaves nothing to read. Text mode removes one CR before an LF: "cd\r\r\n"
    // gives "cd\r". Big-endian UTF-16 drops the CR even in binary mode, and a broken UTF-8 byte
    // becomes U+FFFD.
    const ReadCase cases[] = {
        {CTextFile::kUtf8, "rb", "\xEF\xBB\xBF" "ab\r\ncd\n"sv, {{Q("ab\r"), true}, {Q("cd"), true}, {Q(""), false}}},
        {CTextFile::kUtf8, "rb", "\xEF\xBB\xBF" "ab"sv, {{Q("ab"), false}}},
        {CTextFile::kUtf8, "rb", "[PARAMETERS]\nK=V"sv, {{Q("RAMETERS]"), true}, {Q("K=V"), false}}}, // no mark: 3 bytes lost
        {CTextFile::kUtf8, "rb", "ab"sv, {{Q(""), false}}},
        {CTextFile::kUtf8, "r", "\xEF\xBB\xBF" "ab\r\ncd\r\r\n"sv, {{Q("ab"), true}, {Q("cd\r"), true}, {Q(""), false}}},
        {CTextFile::kUtf8, "rb", "\xEF\xBB\xBF" "\xC3\xA9\xFF\n"sv, {{Q("\xC3\xA9\xEF\xBF\xBD"), true}}},
        {CTextFile::kNarrow, "rb", "ab\r\n"sv, {{Q("ab\r"), true}, {Q(""), false}}},
        {CTextFile::kUtf16Le, "rb", "\xFF\xFE" "a\0\r\0\n\0b\0"sv, {{Q("a\r"), true}, {Q("b"), false}}},
        {CTextFile::kUtf16Le, "r", "\xFF\xFE" "a\0\r\0\n\0"sv, {{Q("a"), true}}},
        {CTextFile::kUtf16Be, "rb", "\xFE\xFF\0a\0\r\0\n\0b\0\n\0c\0"sv, {{Q("a"), true}, {Q("b"), true}, {Q("c"), false}}},
        {CTextFile::kUtf16Le, "rb", "\xFF\xFE" "a\0b"sv, {{Q("a"), false}}}, // a lone trailing byte is dropped
    };
    for (const ReadCase& c : cases) {
        std::string path = dir.File("in");
        WriteBytes(path, c.bytes);
        CTextFile f;
        f.SetEncoding(c.encoding);
        ASSERT_EQ(f.Open(QString::fromStdString(path), c.mode), 1);
        for (size_t i = 0; i < c.lines.size(); ++i) {
            // Starting from "old" proves that the line is overwritten even when ReadLine returns
            // false at the end of the file.
            QString line = QStringLiteral("old");
            EXPECT_EQ(f.ReadLine(line), c.lines[i].second) << "code " << c.encoding << " line " << i;
            EXPECT_EQ(line, c.lines[i].first) << "code " << c.encoding << " line " << i;
        }
    }
}

TEST(TextFile, Utf32IsNotSupportedAndLeavesTheLine) {
    hbtest::TempFolder dir;
    std::string path = dir.File("in");
    // The length is given because the literal holds NULs: mark, "a" and LF at four bytes each make
    // 12.
    WriteBytes(path, std::string_view("\xFF\xFE\0\0a\0\0\0\n\0\0\0", 12));
    for (std::int32_t code : {CTextFile::kUtf32Le, CTextFile::kUtf32Be}) {
        CTextFile f;
        f.SetEncoding(code);
        ASSERT_EQ(f.Open(QString::fromStdString(path), "rb"), 1);
        QString line = QStringLiteral("keep");
        EXPECT_FALSE(f.ReadLine(line));
        // Unlike at the end of a file, a refused encoding leaves the caller's text as it was.
        EXPECT_EQ(line, QStringLiteral("keep"));
    }
}

TEST(TextFile, WrittenLinesReadBack) {
    hbtest::TempFolder dir;
    const QString path = QString::fromStdString(dir.File("round"));
    // The samples cover an empty line, a three-byte UTF-8 character and one that needs a surrogate
    // pair in UTF-16.
    const QString lines[] = {Q("first"), Q(""), Q("\xE2\x82\xAC 5"), Q("\xF0\x9F\x93\x9E")};
    for (std::int32_t code : {CTextFile::kUtf8, CTextFile::kNarrow, CTextFile::kUtf16Le, CTextFile::kUtf16Be}) {
        CTextFile out;
        out.SetEncoding(code);
        ASSERT_EQ(out.Open(path, "wb"), 1);
        for (const QString& line : lines)
            EXPECT_TRUE(out.WriteLine(line));
        out.Close();
        CTextFile in;
        in.SetEncoding(code);
        ASSERT_EQ(in.Open(path, "rb"), 1);
        for (const QString& line : lines) {
            QString read;
            // Every written line ends with LF, so even the last one returns true.
            EXPECT_TRUE(in.ReadLine(read));
            if (code != CTextFile::kUtf16Be)
                read.chop(1); // the CR stays, except with big-endian UTF-16
            EXPECT_EQ(read, line) << "code " << code;
        }
    }
}

TEST(TextFile, OpenFailsCleanly) {
    hbtest::TempFolder dir;
    CTextFile f;
    EXPECT_EQ(f.Open(QString::fromStdString(dir.File("missing")), "rb"), 0);
    EXPECT_EQ(f.Open(QString::fromStdString(dir.File("no/such/folder/x")), "w"), 0);
    // After both failed opens, reading returns false without touching the text and writing returns
    // false too.
    QString line = QStringLiteral("keep");
    EXPECT_FALSE(f.ReadLine(line));
    EXPECT_FALSE(f.WriteLine(QStringLiteral("x")));
}

} // namespace
