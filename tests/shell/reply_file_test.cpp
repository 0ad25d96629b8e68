/*
 * Checks CReplyFile::ReadAll, which appends a file's text to a string and returns 0 or an errno
 * value. The tests write small files into a temporary folder, read them back and compare both
 * results. Text already in the string comes first and stays, also when the read fails, which is
 * why most strings here start with a marker word.
 */
#include "shell/ReplyFile.h"

#include "tests/common/TempFolder.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;

// The content is a std::string because it may hold a NUL in the middle; the expected text ends
// before it, so a plain C string is enough.
struct ReadAllCase {
    const char* name;
    std::string content;
    const char* appended;
};

// The s suffix on the literals keeps their full length, so "ab\0cd"s really has five bytes. The
// byte FF cannot occur in UTF-8 and comes out as the replacement character U+FFFD, EF BF BD.
TEST(ReplyFile, ReadAllAppendsUpToTheFirstNul) {
    hbtest::TempFolder dir;
    const ReadAllCase cases[] = {
        {"empty file", ""s, ""},
        {"plain", "<Result>0</Result>"s, "<Result>0</Result>"},
        {"stops at NUL", "ab\0cd"s, "ab"},
        {"NUL first", "\0ab"s, ""},
        {"narrow text is UTF-8", "caf\xC3\xA9"s, "caf\xC3\xA9"},
        {"invalid bytes replaced", "a\xFFz"s, "a\xEF\xBF\xBDz"},
    };
    for (const ReadAllCase& c : cases) {
        std::string path = dir.File("login.xml");
        hbtest::WriteBytes(path, c.content);
        QString text = QStringLiteral("before|");
        EXPECT_EQ(CReplyFile(QString::fromStdString(path)).ReadAll(text), 0) << c.name;
        EXPECT_EQ(text, QStringLiteral("before|") + QString::fromUtf8(c.appended)) << c.name;
    }
}

TEST(ReplyFile, LargeFileIsReadWhole) {
    hbtest::TempFolder dir;
    std::string path = dir.File("big.xml");
    std::string content(200000, 'x');
    // One different character far into the file shows that the parts of a long read end up at
    // their right places, which the length alone would not.
    content[123456] = 'y';
    hbtest::WriteBytes(path, content);
    QString text;
    ASSERT_EQ(CReplyFile(QString::fromStdString(path)).ReadAll(text), 0);
    EXPECT_EQ(text.size(), 200000);
    EXPECT_EQ(text[123456], QChar(u'y'));
}

TEST(ReplyFile, FileOverTheCapIsRefusedWithoutReadingIt) {
    hbtest::TempFolder dir;
    const long long cap = CReplyFile::kMaxReplyFileSize;
    struct Case {
        const char* name;
        long long size;
        int error;
    } cases[] = {
        {"at the cap", cap, 0},
        {"one byte over", cap + 1, EFBIG},
        {"200 GB sparse", 200LL * 1024 * 1024 * 1024, EFBIG},
    };
    for (const Case& c : cases) {
        std::string path = dir.File("reply.xml");
        hbtest::WriteBytes(path, "<Result>0</Result>");
        // Growing a file with truncate fills it with zero bytes without storing them. The file at
        // the cap is therefore read in full yet gives just the reply text, which ends at the first
        // zero, and the 200 GB case takes hardly any disk space.
        ASSERT_EQ(::truncate(path.c_str(), c.size), 0) << c.name;
        QString text = QStringLiteral("keep|");
        EXPECT_EQ(CReplyFile(QString::fromStdString(path)).ReadAll(text), c.error) << c.name;
        EXPECT_EQ(text,
                  c.error ? QStringLiteral("keep|") : QStringLiteral("keep|<Result>0</Result>"))
            << c.name;
        ::unlink(path.c_str());
    }
}

TEST(ReplyFile, PathLongerThanTheOldLimitIsRead) {
    hbtest::TempFolder dir;
    // Two folders of 120 characters and a name of 104 already make more than 261, wherever the
    // temporary folder lies, while no single part is too long for the file system.
    std::filesystem::path folder = dir.Path() / std::string(120, 'a') / std::string(120, 'b');
    std::filesystem::create_directories(folder);
    std::string path = (folder / (std::string(100, 'c') + ".xml")).string();
    ASSERT_GT(path.size(), 261u);
    hbtest::WriteBytes(path, "reply");
    QString text;
    EXPECT_EQ(CReplyFile(QString::fromStdString(path)).ReadAll(text), 0);
    EXPECT_EQ(text, QStringLiteral("reply"));
}

TEST(ReplyFile, FailuresReturnTheErrorAndLeaveTheText) {
    hbtest::TempFolder dir;
    std::string fifo = dir.File("fifo");
    // Nobody ever opens this pipe for writing, so an ordinary blocking open for reading would hang
    // the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        int error;
    } cases[] = {
        {dir.File("missing.xml"), 2}, // callers test for 2: a missing reply
        {dir.Path().string(), EISDIR},
        {fifo, EINVAL}, // refused, never waited on
    };
    for (const Case& c : cases) {
        QString text = QStringLiteral("keep");
        EXPECT_EQ(CReplyFile(QString::fromStdString(c.path)).ReadAll(text), c.error) << c.path;
        EXPECT_EQ(text, QStringLiteral("keep"));
    }
}

TEST(ReplyFile, UnreadableFileReturnsPermissionError) {
    // Permission bits do not stop root from reading, so the expected error could not occur.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    hbtest::TempFolder dir;
    std::string path = dir.File("locked.xml");
    hbtest::WriteBytes(path, "x");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    QString text;
    EXPECT_EQ(CReplyFile(QString::fromStdString(path)).ReadAll(text), EACCES);
    EXPECT_TRUE(text.isEmpty());
}

} // namespace
