#include "platform/FileStream.h"

#include "tests/common/TempFolder.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using hbtest::ReadBytes;
using hbtest::WriteBytes;

struct WriteCase {
    const char* mode;
    std::string_view text;
    std::string_view stored;
};

TEST(FileStream, TextModeWritesLfAsCrLf) {
    hbtest::TempFolder dir;
    const WriteCase cases[] = {
        {"wb", "abc\r\n", "abc\r\n"},
        {"w", "abc\r\n", "abc\r\r\n"}, // a record ending CR LF is stored CR CR LF
        {"wt", "a\nb\n", "a\r\nb\r\n"},
        {"w", "\n\n", "\r\n\r\n"},
        {"w+", "x", "x"},
        {"w", "", ""},
    };
    for (const WriteCase& c : cases) {
        std::string path = dir.File("out.txt");
        platform::FileStream f;
        ASSERT_TRUE(f.Open(path, c.mode)) << c.mode;
        EXPECT_TRUE(f.Write(c.text));
        EXPECT_TRUE(f.Close());
        EXPECT_EQ(ReadBytes(path), c.stored) << c.mode;
    }
}

TEST(FileStream, WriteRawIsNeverTranslated) {
    hbtest::TempFolder dir;
    platform::FileStream f;
    ASSERT_TRUE(f.Open(dir.File("raw"), "w"));
    EXPECT_TRUE(f.WriteRaw("a\nb"));
    f.Close();
    EXPECT_EQ(ReadBytes(dir.File("raw")), "a\nb");
}

TEST(FileStream, AppendKeepsExistingBytesAndTranslates) {
    hbtest::TempFolder dir;
    std::string path = dir.File("log");
    WriteBytes(path, "old\r\r\n");
    platform::FileStream f;
    ASSERT_TRUE(f.Open(path, "a"));
    EXPECT_TRUE(f.Write("new\r\n"));
    f.Close();
    EXPECT_EQ(ReadBytes(path), "old\r\r\nnew\r\r\n");
}

struct ReadCase {
    const char* mode;
    std::string_view stored;
    std::string_view read;
};

TEST(FileStream, TextModeReadsCrLfAsLf) {
    hbtest::TempFolder dir;
    const ReadCase cases[] = {
        {"rb", "a\r\nb", "a\r\nb"},
        {"r", "a\r\nb", "a\nb"},
        {"r", "a\r\r\nb", "a\r\nb"},
        {"r", "a\rb\r", "a\rb\r"}, // a CR without LF stays
        {"rt", "\r\n\r\n", "\n\n"},
    };
    for (const ReadCase& c : cases) {
        std::string path = dir.File("in");
        WriteBytes(path, c.stored);
        platform::FileStream f;
        ASSERT_TRUE(f.Open(path, c.mode));
        std::string read;
        for (int b = f.ReadByte(); b >= 0; b = f.ReadByte())
            read += static_cast<char>(b);
        EXPECT_EQ(read, c.read) << c.mode;
    }
}

TEST(FileStream, RejectsModesItDoesNotUnderstand) {
    hbtest::TempFolder dir;
    for (const char* mode : {"", "x", "rw", "rbt", "r++", "wq", "bw"}) {
        platform::FileStream f;
        errno = 0;
        EXPECT_FALSE(f.Open(dir.File("m"), mode)) << mode;
        EXPECT_EQ(errno, EINVAL) << mode;
    }
}

TEST(FileStream, MissingFileAndCreatedFileMode) {
    hbtest::TempFolder dir;
    platform::FileStream f;
    errno = 0;
    EXPECT_FALSE(f.Open(dir.File("missing"), "rb"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(f.ReadByte(), -1);
    EXPECT_FALSE(f.Write("x"));

    ASSERT_TRUE(f.Open(dir.File("new"), "w"));
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
