/*
 * Checks the settings store against real files: values written through it, edits made behind its
 * back, damaged or unusable files, and several processes at once. Each test gets a fresh config
 * folder through the environment, while the store itself is one instance for the whole process and
 * has to follow that change. The tests compare what the store returns with what they read straight
 * from disk, so a value that lives only in memory is noticed. Failed writes are checked from both
 * sides too: the call must report failure and the old content must survive.
 */
#include "platform/SettingsStore.h"
#include "tests/common/TetheredChild.h"
#include "tests/common/WaitUntil.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::Hive;
using platform::SettingsStore;
using platform::SettingValue;

namespace {

constexpr const char* kKey = "Software\\DEZO\\DEZO";

// Gives every test an empty config folder of its own. The store outlives the tests, so anything it
// remembers about an earlier folder must not show up in the next one.
class SettingsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // Xs.
        char pattern[] = "/tmp/hb-store-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        // Asked for only after the variable is set, since the path depends on it.
        file_ = store().FilePath(Hive::CurrentUser);
        ASSERT_EQ(file_, root_ + "/Halvix_Brio/HKEY_CURRENT_USER.reg");
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static SettingsStore& store() { return SettingsStore::Instance(); }

    // Reads past the store, straight from disk. A missing file gives an empty text, not a failure.
    std::string ReadFile() const {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Writes the file as an installer or a person would, in place.
    void WriteFileInPlace(const std::string& text) const {
        // Truncating keeps the same file under the name, unlike a new file moved into place, so
        // the store cannot count on a changed inode to notice the edit.
        std::ofstream out(file_, std::ios::binary | std::ios::trunc);
        out << text;
    }

    std::string root_;
    std::string file_;
};

TEST_F(SettingsStoreTest, WritesThroughAndReadsBack) {
    // No file exists yet: reading finds nothing, which is not an error.
    EXPECT_FALSE(store().GetValue(Hive::CurrentUser, kKey, "MD"));
    EXPECT_FALSE(store().KeyExists(Hive::CurrentUser, kKey));
    ASSERT_TRUE(store().CreateKey(Hive::CurrentUser, kKey));
    EXPECT_TRUE(store().KeyExists(Hive::CurrentUser, "software\\dezo\\dezo"));
    ASSERT_TRUE(store().SetValue(Hive::CurrentUser, kKey, "MD", SettingValue::Dword(4957)));
    // Names match without case, so this changes the existing value to 1. The file keeps the
    // spelling "MD", as the search below shows.
    ASSERT_TRUE(store().SetValue(Hive::CurrentUser, kKey, "md", SettingValue::Dword(1)));
    EXPECT_EQ(store().GetValue(Hive::CurrentUser, kKey, "Md"), SettingValue::Dword(1));
    EXPECT_NE(ReadFile().find("\"MD\"=dword:00000001"), std::string::npos) << ReadFile();
    // The other hive is a file of its own.
    EXPECT_FALSE(store().GetValue(Hive::ClassesRoot, kKey, "MD"));
    // The empty name stands for the unnamed value of the key.
    ASSERT_TRUE(
        store().SetValue(Hive::ClassesRoot, "CLSID\\{x}", "", SettingValue::String(u"lib.so")));
    EXPECT_EQ(store().GetValue(Hive::ClassesRoot, "CLSID\\{X}", ""),
              SettingValue::String(u"lib.so"));

    ASSERT_TRUE(store().DeleteValue(Hive::CurrentUser, kKey, "MD"));
    EXPECT_FALSE(store().GetValue(Hive::CurrentUser, kKey, "MD"));
    // Deleting a value that is already gone counts as success.
    EXPECT_TRUE(store().DeleteValue(Hive::CurrentUser, kKey, "MD"));
    ASSERT_TRUE(store().SetValue(Hive::CurrentUser, kKey, "X", SettingValue::Dword(2)));
    // Deleting a key takes the keys below it along, so "Software" removes kKey and its value X.
    ASSERT_TRUE(store().DeleteKey(Hive::CurrentUser, "Software"));
    EXPECT_FALSE(store().KeyExists(Hive::CurrentUser, kKey));
    EXPECT_FALSE(store().GetValue(Hive::CurrentUser, kKey, "X"));

    // An empty path part and a line break in a name have no valid form in the file, so both are
    // refused.
    EXPECT_FALSE(store().SetValue(Hive::CurrentUser, "a\\\\b", "X", SettingValue::Dword(1)));
    EXPECT_FALSE(store().SetValue(Hive::CurrentUser, kKey, "new\nline", SettingValue::Dword(1)));
}

TEST_F(SettingsStoreTest, FileIsPrivateEvenWhenAnInstallerMadeItReadable) {
    ASSERT_TRUE(
        store().SetValue(Hive::CurrentUser, kKey, "UID", SettingValue::String(u"0badc0de")));
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((root_ + "/Halvix_Brio").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Opens the file to other readers, as an installer might; the next write has to bring it back
    // to 0600.
    ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
    ASSERT_TRUE(store().SetValue(Hive::CurrentUser, kKey, "ChkBox", SettingValue::Dword(1)));
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsStoreTest, OutsideEditsAreSeenAtTheNextRead) {
    ASSERT_TRUE(store().SetValue(Hive::CurrentUser, kKey, "MD", SettingValue::Dword(1)));
    ASSERT_EQ(store().GetValue(Hive::CurrentUser, kKey, "MD"), SettingValue::Dword(1));
    // Same size, same place: only the change times tell.
    std::string text = ReadFile();
    size_t at = text.find("dword:00000001");
    ASSERT_NE(at, std::string::npos);
    // Old and new text are both 14 characters, so this replacement shifts nothing; 0000135d is
    // 4957.
    text.replace(at, 14, "dword:0000135d");
    WriteFileInPlace(text + "\"XmlLogin\"=\"\"\n");
    EXPECT_EQ(store().GetValue(Hive::CurrentUser, kKey, "MD"), SettingValue::Dword(4957));
    EXPECT_EQ(store().GetValue(Hive::CurrentUser, kKey, "XmlLogin"), SettingValue::String(u""));
    // A write keeps what was edited outside.
    ASSERT_TRUE(store().SetValue(Hive::CurrentUser, kKey, "rt", SettingValue::Dword(3)));
    EXPECT_EQ(store().GetValue(Hive::CurrentUser, kKey, "MD"), SettingValue::Dword(4957));
    EXPECT_NE(ReadFile().find("\"XmlLogin\"=\"\""), std::string::npos);
    // The file removed from outside: every value is gone.
    ASSERT_EQ(::unlink(file_.c_str()), 0);
    EXPECT_FALSE(store().GetValue(Hive::CurrentUser, kKey, "MD"));
}

TEST_F(SettingsStoreTest, CorruptFileKeepsItsGoodLinesReportsOnceAndIsKeptAside) {
    ASSERT_TRUE(store().CreateKey(Hive::CurrentUser, kKey));
    const std::string corrupt = "[HKEY_CURRENT_USER\\Software\\DEZO\\DEZO]\n"
                                "\"MD\"=dword:0000135d\n"
                                "\"UID\"=\"secret-scrambled\n"
                                "\x01\x02\xff garbage\n"
                                "\"rt\"=dword:2\n";
    WriteFileInPlace(corrupt);
    ::testing::internal::CaptureStderr();
    // Three reads of the same damaged file follow, which is what makes the single report below
    // worth checking.
    EXPECT_EQ(store().GetValue(Hive::CurrentUser, kKey, "MD"), SettingValue::Dword(4957));
    EXPECT_EQ(store().GetValue(Hive::CurrentUser, kKey, "rt"), SettingValue::Dword(2));
    EXPECT_FALSE(store().GetValue(Hive::CurrentUser, kKey, "UID"));
    std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("line 3"), std::string::npos) << reported;
    EXPECT_NE(reported.find("line 4"), std::string::npos) << reported;
    // Searches again from just behind the first match; a second match would mean that the same
    // line was reported twice.
    EXPECT_EQ(reported.find("line 3", reported.find("line 3") + 1), std::string::npos)
        << "reported once";
    EXPECT_EQ(reported.find("secret"), std::string::npos) << "never the line's content";

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(store().SetValue(Hive::CurrentUser, kKey, "ChkBox", SettingValue::Dword(0)));
    ::testing::internal::GetCapturedStderr();
    // The write drops the bad lines from the settings file, so the bytes as found must be kept
    // beside it, or the user could not recover them.
    std::ifstream kept(file_ + ".corrupt", std::ios::binary);
    std::stringstream keptText;
    keptText << kept.rdbuf();
    EXPECT_EQ(keptText.str(), corrupt);
    EXPECT_EQ(store().GetValue(Hive::CurrentUser, kKey, "MD"), SettingValue::Dword(4957));
    EXPECT_EQ(ReadFile().find("garbage"), std::string::npos);
}

struct RewriteCase {
    const char* what;
    std::string before; // the file as found
    std::string after;  // the file once "Added"=dword:1 is written under kKey
};

// The bytes a write leaves on disk are the file format: installers, people
// and older builds read them. Each case is a file as found and the exact
// file one write makes of it.
TEST_F(SettingsStoreTest, AWriteLeavesTheSameBytesForEveryValueForm) {
    // Every rewritten file starts with this comment line, whatever comments it had before, so a
    // change to its wording changes all the expected texts below.
    const std::string header = "; Halvix_Brio settings, HKEY_CURRENT_USER. Values: \"text\", "
                               "dword:8 hex digits, hex:bytes, hex(type):bytes.\n";
    const std::string key = "[HKEY_CURRENT_USER\\Software\\DEZO\\DEZO]\n";
    const std::string added = "\"Added\"=dword:00000001\n";
    // Rewriting brings values to one spelling: DWORD:0000135D becomes dword:0000135d and dword:7
    // becomes dword:00000007. Order and names stay, so "added" changes from 5 to 1 in its place
    // instead of appearing twice. Comments, the byte order mark and bad lines are not carried
    // over.
    const RewriteCase cases[] = {
        {"no file yet", "", header + "\n" + key + added},
        {"strings with escapes, empty and non-ASCII",
         key + "\"UID\"=\"a \\\"quoted\\\" \\\\ back\\slash\"\n\"XmlLogin\"=\"\"\n"
               "\"\xc3\xa9t\xc3\xa9\"=\"\xe4\xb8\xad \xf0\x9f\x93\x9e\"\n",
         header + "\n" + key +
             "\"UID\"=\"a \\\"quoted\\\" \\\\ back\\\\slash\"\n\"XmlLogin\"=\"\"\n"
             "\"\xc3\xa9t\xc3\xa9\"=\"\xe4\xb8\xad \xf0\x9f\x93\x9e\"\n" +
             added},
        {"dwords in any case and length", key + "\"MD\"=DWORD:0000135D\n\"rt\"=dword:7\n",
         header + "\n" + key + "\"MD\"=dword:0000135d\n\"rt\"=dword:00000007\n" + added},
        {"hex, hex(T) and string bytes that are no clean text",
         key + "\"X\"=hex:34,12\n\"E\"=hex:\n\"Y\"=hex(7):61,00,00,00\n\"T\"=HEX(FFFFFFFF):AB\n"
               "\"Odd\"=hex(1):41,00,42\n\"Short\"=hex(4):01,02\n",
         header + "\n" + key +
             "\"X\"=hex:34,12\n\"E\"=hex:\n\"Y\"=hex(7):61,00,00,00\n\"T\"=hex(ffffffff):ab\n"
             "\"Odd\"=hex(1):41,00,42\n\"Short\"=hex(4):01,02\n" +
             added},
        {"unnamed value and a value written again in another case",
         key + "@=\"unnamed\"\n\"added\"=dword:5\n",
         header + "\n" + key + "@=\"unnamed\"\n\"added\"=dword:00000001\n"},
        {"continuation lines, CRLF and a byte order mark",
         "\xef\xbb\xbfREGEDIT4\r\n\r\n" +
             std::string("[HKEY_CURRENT_USER\\Software\\DEZO\\DEZO]\r\n") +
             "\"Long\"=hex:01,02,\\\r\n  03,04,\\\r\n  05\r\n\"Typed\"=hex(2):41,\\\n  00\n",
         header + "\n" + key + "\"Long\"=hex:01,02,03,04,05\n\"Typed\"=hex(2):41,00\n" + added},
        {"comments, blank lines, other keys and empty keys",
         "; made by hand\n# also a comment\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"a\"=dword:1\n"
         "\n[HKEY_CURRENT_USER\\Empty]\n\n[HKEY_CURRENT_USER]\n\"root\"=\"r\"\n",
         header +
             "\n[HKEY_CURRENT_USER\\Software\\Other]\n\"a\"=dword:00000001\n"
             "\n[HKEY_CURRENT_USER\\Empty]\n\n[HKEY_CURRENT_USER]\n\"root\"=\"r\"\n\n" +
             key + added},
        {"corrupt lines are dropped, the rest kept in order",
         "\"before any key\"=dword:1\n" + key +
             "\"UID\"=\"unterminated\n\x01\x02\xff garbage\n\"bad\"=hex:1,2\n\"rt\"=dword:2\n"
             "[HKEY_LOCAL_MACHINE\\Elsewhere]\n\"lost\"=dword:3\n[HKEY_CURRENT_USER\\Open\n",
         header + "\n" + key + "\"rt\"=dword:00000002\n" + added},
    };
    // The cases share one folder, so the file and the copy kept aside are removed first, and
    // nothing from the previous case can count as found.
    for (const RewriteCase& c : cases) {
        ::unlink(file_.c_str());
        ::unlink((file_ + ".corrupt").c_str());
        if (!c.before.empty()) {
            // The key itself is lost when the file is overwritten on the next line, so it does not
            // appear in the expected text.
            ASSERT_TRUE(store().CreateKey(Hive::CurrentUser, "Folder")); // makes the folder
            WriteFileInPlace(c.before);
        }
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(store().SetValue(Hive::CurrentUser, kKey, "Added", SettingValue::Dword(1)))
            << c.what;
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadFile(), c.after) << c.what;
    }
}

// One change to make both in the store and in the model; name and value are left empty or 0 where
// the operation has no use for them.
struct TreeStep {
    const char* op; // "set", "delete value", "create key" or "delete key"
    const char* key;
    const char* name;
    uint32_t value;
};

// A write formats again only the key it changed; after every kind of
// change, in any key, the file must still be the text of the whole tree.
TEST_F(SettingsStoreTest, EveryChangeLeavesTheTextOfTheWholeTree) {
    // The order matters: keys are changed after one before them was removed, so a store that
    // remembers where each key's text lies must correct those places. After A is deleted, B is set
    // to 6 and C\\D gains w, and both must land in their own sections. At the end B with y=6 and E
    // with 8 remain.
    const TreeStep steps[] = {
        {"set", "A", "x", 1},          {"set", "B", "y", 2},
        {"set", "A", "z", 3},          {"set", "a", "X", 4}, // the same value, another case
        {"set", "A", "z", 3},                                // no change
        {"delete value", "A", "x", 0}, {"delete value", "A", "missing", 0},
        {"create key", "C\\D", "", 0}, {"set", "C\\D", "v", 5},
        {"create key", "B", "", 0},    {"delete key", "A", "", 0}, // the keys after it move up
        {"set", "B", "y", 6},          {"set", "C\\D", "w", 7},
        {"delete key", "C", "", 0},    {"set", "E", "", 8},
    };
    // Receives the same changes as the store but is formatted from the start at every check, so it
    // shows what the file should hold.
    platform::SettingsTree model;
    auto check = [&](const std::string& what) {
        // Compares whole texts, so a stale, doubled or misplaced section fails at the step that
        // caused it.
        EXPECT_EQ(ReadFile(), platform::FormatSettingsFile(model, Hive::CurrentUser)) << what;
    };
    for (const TreeStep& step : steps) {
        const std::string op = step.op;
        const std::string what = op + " " + step.key + " " + step.name;
        if (op == "set") {
            ASSERT_TRUE(store().SetValue(Hive::CurrentUser, step.key, step.name,
                                         SettingValue::Dword(step.value)));
            model.SetValue(step.key, step.name, SettingValue::Dword(step.value));
        } else if (op == "delete value") {
            ASSERT_TRUE(store().DeleteValue(Hive::CurrentUser, step.key, step.name));
            model.RemoveValue(step.key, step.name);
        } else if (op == "create key") {
            ASSERT_TRUE(store().CreateKey(Hive::CurrentUser, step.key));
            // Creating a key that exists must change nothing, so the model is left alone in that
            // case.
            if (!model.KeyExists(step.key))
                model.AddKey(step.key);
        } else {
            ASSERT_TRUE(store().DeleteKey(Hive::CurrentUser, step.key));
            model.RemoveKey(step.key);
        }
        check(what);
    }
    // Another program's change, then ours: the file is read in again.
    model.SetValue("B", "outside", SettingValue::Dword(9));
    // Written behind the store's back; the next write must keep "outside" as well as make its own
    // change.
    WriteFileInPlace(platform::FormatSettingsFile(model, Hive::CurrentUser));
    ASSERT_TRUE(store().SetValue(Hive::CurrentUser, "E", "", SettingValue::Dword(10)));
    model.SetValue("E", "", SettingValue::Dword(10));
    check("a write after an outside change");
    // A refused write leaves nothing behind that a later one would write.
    errno = 0;
    // A byte takes about three characters as hex, so six million bytes need some 18 MB, more than
    // the limit on the file.
    EXPECT_FALSE(store().SetValue(Hive::CurrentUser, "B", "big",
                                  SettingValue::Binary(std::vector<uint8_t>(6 * 1000 * 1000))));
    EXPECT_EQ(errno, EFBIG);
    // If the refused value had stayed in memory, this small write would carry it along and fail or
    // leave a different text.
    ASSERT_TRUE(store().SetValue(Hive::CurrentUser, "B", "y", SettingValue::Dword(11)));
    model.SetValue("B", "y", SettingValue::Dword(11));
    check("a write after a refused one");
}

TEST_F(SettingsStoreTest, UnreadableFileIsNeverReplaced) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    ASSERT_TRUE(store().SetValue(Hive::CurrentUser, kKey, "MD", SettingValue::Dword(4957)));
    // Without read permission the store cannot know what the file holds. The folder is still
    // writable, so replacing the file would be possible and the store itself has to refuse.
    ASSERT_EQ(::chmod(file_.c_str(), 0), 0);
    EXPECT_FALSE(store().GetValue(Hive::CurrentUser, kKey, "MD"));
    EXPECT_FALSE(store().SetValue(Hive::CurrentUser, kKey, "rt", SettingValue::Dword(1)));
    ASSERT_EQ(::chmod(file_.c_str(), 0600), 0);
    // The failed attempts must not be remembered as an empty file: once it is readable again, the
    // old value is back.
    EXPECT_EQ(store().GetValue(Hive::CurrentUser, kKey, "MD"), SettingValue::Dword(4957));
}

TEST_F(SettingsStoreTest, AWriteThatWouldPassTheSizeLimitIsRefusedAndEveryValueKept) {
    // About 2.5 MB of file text each: six fit under the 16 MiB read limit,
    // a seventh would pass it.
    auto big = [](uint8_t fill) {
        // Three characters for each of 850,000 bytes make about 2.55 MB. Six of these come to 15.3
        // MB, seven to 17.85 MB, and 16 MiB is about 16.8 MB.
        return SettingValue::Binary(std::vector<uint8_t>(850 * 1000, fill));
    };
    for (uint8_t i = 1; i <= 6; ++i)
        ASSERT_TRUE(store().SetValue(Hive::CurrentUser, kKey, "V" + std::to_string(i), big(i)))
            << i;
    const std::string before = ReadFile();

    // Cleared first, so that the EFBIG below comes from this call.
    errno = 0;
    EXPECT_FALSE(store().SetValue(Hive::CurrentUser, kKey, "V7", big(7)));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(ReadFile(), before);
    // The refused value must be missing from what the store remembers too, not just from the file.
    EXPECT_FALSE(store().GetValue(Hive::CurrentUser, kKey, "V7"));
    for (uint8_t i = 1; i <= 6; ++i)
        EXPECT_EQ(store().GetValue(Hive::CurrentUser, kKey, "V" + std::to_string(i)), big(i)) << i;
    // Smaller changes still go through.
    ASSERT_TRUE(store().SetValue(Hive::CurrentUser, kKey, "MD", SettingValue::Dword(4957)));
    EXPECT_EQ(store().GetValue(Hive::CurrentUser, kKey, "V6"), big(6));
}

TEST_F(SettingsStoreTest, AFileOverTheLimitIsNeverReplaced) {
    ASSERT_TRUE(store().CreateKey(Hive::CurrentUser, kKey));
    // The padding alone is 17 MiB, so the file is over the limit whatever else it holds.
    const std::string huge = "[HKEY_CURRENT_USER\\Software\\DEZO\\DEZO]\n\"Pad\"=hex:" +
                             std::string(17 * 1024 * 1024, '0') + "\n";
    WriteFileInPlace(huge);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(store().GetValue(Hive::CurrentUser, kKey, "Pad"));
    errno = 0;
    // Refused although the new value is tiny: the old content could not be read and would be lost
    // in a rewrite.
    EXPECT_FALSE(store().SetValue(Hive::CurrentUser, kKey, "MD", SettingValue::Dword(1)));
    EXPECT_EQ(errno, EFBIG);
    std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("larger than"), std::string::npos) << reported;
    EXPECT_EQ(ReadFile().size(), huge.size());
    // Too large is not the same as corrupt, so no copy is put aside.
    EXPECT_FALSE(std::ifstream(file_ + ".corrupt").good());
}

TEST_F(SettingsStoreTest, AnythingButARegularFileIsRefusedWithoutBlocking) {
    ASSERT_TRUE(store().CreateKey(Hive::CurrentUser, kKey));
    // Frees the name, since mkfifo fails when something is already there.
    ASSERT_EQ(::unlink(file_.c_str()), 0);
    ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
    ::testing::internal::CaptureStderr();
    // Opening a FIFO to read waits for a writer unless told otherwise. The calls run on a thread
    // of their own so that this test can notice the wait instead of hanging in it.
    auto attempt = std::async(std::launch::async, [] {
        bool read = store().GetValue(Hive::CurrentUser, kKey, "MD").has_value();
        bool written = store().SetValue(Hive::CurrentUser, kKey, "MD", SettingValue::Dword(1));
        return read || written;
    });
    if (attempt.wait_for(hbtest::kHangGuard) != std::future_status::ready) {
        // The future from std::async waits for its thread when destroyed, so returning here
        // without freeing the thread would hang as well.
        ADD_FAILURE() << "the store blocked on a FIFO";
        // Free each blocked open (a writer that comes and goes gives the
        // reader an end of file), so that the test can end.
        for (int i = 0; i < 200 && attempt.wait_for(std::chrono::milliseconds(20)) !=
                                       std::future_status::ready;
             ++i)
            ::close(::open(file_.c_str(), O_WRONLY | O_NONBLOCK));
    }
    // Also waits for the thread to finish, so its whole report is captured before the capture
    // ends.
    EXPECT_FALSE(attempt.get());
    std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("not a regular file"), std::string::npos) << reported;
    struct stat st {};
    // lstat looks at the name itself, so a link put in place of the FIFO would be noticed too.
    ASSERT_EQ(::lstat(file_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "never replaced";
}

// Runs body in a child process and waits for it; true when it exited 0.
template <typename Body> pid_t Spawn(Body body) {
    // Has to be taken before the fork, because getpid in the child gives the child's own id.
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        hbtest::DieWithParent(parent);
        // The child leaves through _exit, so it does not return into the test runner or flush
        // output buffers it inherited from the parent.
        body();
        ::_exit(0);
    }
    // Reached in the parent only, without waiting. A failed fork gives -1, so callers check for a
    // positive id before they wait or send a signal.
    return pid;
}

// Waits for the child. One that was ended by a signal has no exit status and counts as failed,
// just like one that left with _exit(1).
bool ExitedCleanly(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(SettingsStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kEach = 40;
    // The prefix gives the two writers names that do not overlap, a0 to a39 and b0 to b39, so
    // neither may overwrite a value of the other.
    auto writer = [](char prefix) {
        return [prefix] {
            for (int i = 0; i < kEach; ++i)
                if (!store().SetValue(Hive::CurrentUser, kKey,
                                      std::string(1, prefix) + std::to_string(i),
                                      SettingValue::Dword(static_cast<uint32_t>(i))))
                    ::_exit(1);
        };
    };
    // Both children are started before either is waited for, so that their writes can overlap.
    pid_t a = Spawn(writer('a'));
    pid_t b = Spawn(writer('b'));
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_TRUE(ExitedCleanly(a));
    EXPECT_TRUE(ExitedCleanly(b));
    // All 80 values must be there. A writer that read the file, was overtaken and then wrote its
    // older view back would have dropped some of the other's.
    for (char prefix : {'a', 'b'})
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(store().GetValue(Hive::CurrentUser, kKey,
                                       std::string(1, prefix) + std::to_string(i)),
                      SettingValue::Dword(static_cast<uint32_t>(i)))
                << prefix << i;
}

TEST_F(SettingsStoreTest, KillingAWriterNeverLeavesAPartFile) {
    // A value filled with one byte makes a mix of two versions easy to spot.
    auto big = [](uint8_t fill) {
        return SettingValue::Binary(std::vector<uint8_t>(128 * 1024, fill));
    };
    // Must be the name the store uses for its unfinished file, as the even rounds wait for it to
    // appear.
    const std::string temp = file_ + ".tmp";
    // Gives the first round a complete file to find even if its child dies before finishing a
    // write.
    ASSERT_TRUE(store().SetValue(Hive::CurrentUser, kKey, "Big", big(0)));
    constexpr int kRounds = 16;
    for (int round = 0; round < kRounds; ++round) {
        ::unlink(temp.c_str()); // a killed writer's leftover, so that a new one shows
        // Up to 200 large writes are meant to keep the child busy until it is killed.
        pid_t child = Spawn([&] {
            for (uint8_t fill = 1; fill <= 200; ++fill)
                store().SetValue(Hive::CurrentUser, kKey, "Big", big(fill));
        });
        ASSERT_GT(child, 0);
        // Even rounds aim at the writing itself, round 4 waiting 200 microseconds after the temp
        // file shows. Odd rounds kill after a plain delay, 60 milliseconds in round 3, and so may
        // hit any stage.
        if (round % 2 == 0) {
            // Kill while the new file is being written: as soon as the
            // temp file shows, after a short wait that varies per round.
            auto deadline = std::chrono::steady_clock::now() + hbtest::kHangGuard;
            bool seen = false;
            while (!seen && std::chrono::steady_clock::now() < deadline)
                seen = ::access(temp.c_str(), F_OK) == 0;
            // If the temp file did not show in time, the round would not test what it is meant to.
            EXPECT_TRUE(seen) << "round " << round;
            ::usleep(static_cast<useconds_t>(round * 50));
        } else {
            ::usleep(static_cast<useconds_t>(round * 20000));
        }
        ::kill(child, SIGKILL);
        // The child has to be reaped before the file is read; until then it might still be
        // writing.
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        std::vector<std::string> errors;
        // Parsed straight from disk and not through the store, so a damaged line shows up as an
        // error here.
        platform::SettingsTree tree =
            platform::ParseSettingsFile(ReadFile(), Hive::CurrentUser, errors);
        ASSERT_TRUE(errors.empty()) << "round " << round << ": " << errors.front();
        const SettingValue* value = tree.FindValue(kKey, "Big");
        ASSERT_NE(value, nullptr) << "round " << round;
        ASSERT_EQ(value->bytes.size(), 128u * 1024u);
        // Which version survived depends on the moment of the kill, so the first byte names it and
        // all the other bytes have to match.
        EXPECT_EQ(*value, big(value->bytes[0])) << "round " << round;
        // The killed writer's lock went with it, and its temp file is reused.
        ASSERT_TRUE(store().SetValue(Hive::CurrentUser, kKey, "Big", big(0)));
    }
}

} // namespace
