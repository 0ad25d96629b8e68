/*
 * Checks how paths are joined and how the config and data folders are found, created, narrowed or
 * refused. The fixtures point the XDG variables at a scratch folder, so the folder functions read
 * a real environment and work on real directories. An ownership case first prepares a folder with
 * a given owner, mode and link, then asks for the config folder and writes one setting through the
 * store. The returned path, errno, the report on stderr and the state on disk must then tell the
 * same story.
 */
#include "platform/Folders.h"
#include "platform/SettingsStore.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct JoinCase {
    const char* base;
    const char* name;
    const char* joined;
};

// A separator is put in only where neither side brings one, and an empty base adds none. "/data/"
// with "skins\\" gives "/data/skins/", so a separator at the end of the name is kept.
TEST(Folders, JoinPathMapsBackslashesAndNeverDoublesSeparators) {
    const JoinCase cases[] = {
        {"/data", "skins\\skin.ini", "/data/skins/skin.ini"},
        {"/data/", "skins\\", "/data/skins/"},
        {"/data", "\\language.leg", "/data/language.leg"},
        {"/data", "a/b\\c", "/data/a/b/c"},
        {"", "skins\\x.bmp", "skins/x.bmp"},
        {"/", "data", "/data"},
    };
    for (const JoinCase& c : cases)
        EXPECT_EQ(platform::JoinPath(c.base, c.name), c.joined) << c.base << " + " << c.name;
}

class FoldersEnv : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of one another's folders.
        root_ =
            std::filesystem::temp_directory_path() / ("hb-folders-" + std::to_string(::getpid()));
        // An earlier process with the same id may have left its folder behind.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        // Both bases are named but not created, so the folder functions have to make the missing
        // parents too.
        setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "share").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(root_);
    }
    std::filesystem::path root_;
};

TEST_F(FoldersEnv, CreatesPrivateFoldersUnderXdgBases) {
    std::string config = platform::ConfigFolder();
    std::string data = platform::DataFolder();
    EXPECT_EQ(config, (root_ / "cfg" / "Halvix_Brio").string());
    EXPECT_EQ(data, (root_ / "share" / "Halvix_Brio").string());
    for (const std::string& folder : {config, data}) {
        // The mask below drops the file type bits, leaving the permissions alone to compare.
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
}

TEST_F(FoldersEnv, RelativeXdgValueFallsBackToHome) {
    setenv("XDG_DATA_HOME", "relative/path", 1);
    // The fixture does not restore HOME, so the test does. The value is copied because a later
    // setenv may invalidate the pointer from getenv.
    std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", root_.c_str(), 1);
    EXPECT_EQ(platform::DataFolder(), (root_ / ".local/share/Halvix_Brio").string());
    setenv("HOME", saved.c_str(), 1);
}

// Who owns the folder the program would use, and how open it is.
struct FolderCase {
    const char* what;
    bool otherOwner;  // given to "nobody"
    bool throughLink; // the program's folder is a symbolic link to it
    mode_t mode;
    bool used;
    mode_t modeAfter;
};

class FolderOwnership : public FoldersEnv {
  protected:
    // Makes the config folder as the case says, under a base of its own
    // (a refused folder is reported once per path); false when the folder
    // cannot be given to another user here.
    bool Prepare(const FolderCase& c) {
        // Static because the fixture object is made anew for each test; the cases get cfg1, cfg2
        // and so on.
        static int count = 0;
        base_ = root_ / ("cfg" + std::to_string(++count));
        setenv("XDG_CONFIG_HOME", base_.c_str(), 1);
        std::filesystem::create_directories(base_);
        std::filesystem::create_directory(Real(c));
        // The mode is set afterwards because creation is subject to the umask: under 022 a wanted
        // 0777 would come out as 0755.
        EXPECT_EQ(::chmod(Real(c).c_str(), c.mode), 0);
        if (c.otherOwner) {
            // Changing the owner needs privilege, and a test run as nobody would still own the
            // folder. Both end in false.
            const struct passwd* nobody = ::getpwnam("nobody");
            if (!nobody || nobody->pw_uid == ::geteuid() ||
                ::chown(Real(c).c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
                return false;
        }
        if (c.throughLink)
            std::filesystem::create_directory_symlink(Real(c), Program());
        return true;
    }
    std::filesystem::path Program() const { return base_ / "Halvix_Brio"; }
    std::filesystem::path Real(const FolderCase& c) const {
        return c.throughLink ? base_ / "elsewhere" : Program();
    }
    void Check(const FolderCase& c) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr();
        errno = 0;
        const std::string folder = platform::ConfigFolder();
        // Copied at once, since the store call that follows can change errno.
        const int error = errno;
        const bool written = platform::SettingsStore::Instance().SetValue(
            platform::Hive::CurrentUser, "Software\\DEZO\\DEZO", "UID",
            platform::SettingValue::String(u"0badc0de"));
        const std::string reported = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(folder, c.used ? Program().string() : "");
        EXPECT_EQ(written, c.used);
        // Looks at the real folder, so a narrowed mode is seen behind a link too: 0750 must become
        // 0700, while a refused 0777 stays as it was.
        struct stat st {};
        ASSERT_EQ(::stat(Real(c).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.modeAfter);
        if (c.used) {
            EXPECT_EQ(reported, "");
            return;
        }
        EXPECT_EQ(error, EACCES);
        EXPECT_NE(reported.find(Program().string()), std::string::npos) << reported;
        // A folder that is both foreign and open to everyone must still be reported for its owner.
        EXPECT_NE(reported.find(c.otherOwner ? "another user" : "written by other users"),
                  std::string::npos)
            << reported;
        EXPECT_TRUE(std::filesystem::is_empty(Real(c))) << "the settings went there";
    }
    std::filesystem::path base_;
};

TEST_F(FolderOwnership, AFolderOfOursIsUsedWhenPrivateAndNarrowedWhenOnlyReadable) {
    const FolderCase cases[] = {
        {"private", false, false, 0700, true, 0700},
        {"readable by others: narrowed", false, false, 0755, true, 0700},
        {"through a link, readable: narrowed", false, true, 0750, true, 0700},
        {"writable by the group", false, false, 0770, false, 0770},
        {"writable by everyone, through a link", false, true, 0777, false, 0777},
    };
    for (const FolderCase& c : cases) {
        // Prepare returns false only when the folder cannot be given away, which none of these
        // cases asks for.
        ASSERT_TRUE(Prepare(c)) << c.what;
        Check(c);
    }
}

TEST_F(FolderOwnership, AnotherUsersFolderIsRefused) {
    const FolderCase cases[] = {
        {"private", true, false, 0700, false, 0700},
        {"open to everyone, through a link", true, true, 0777, false, 0777},
    };
    for (const FolderCase& c : cases) {
        if (!Prepare(c))
            GTEST_SKIP() << "this user cannot give a folder to another user";
        Check(c);
    }
}

TEST_F(FoldersEnv, UncreatableFolderGivesEmpty) {
    // A regular file in place of the base stops the creation of a folder below it even for root,
    // whom permission bits would not stop.
    std::filesystem::path file = root_ / "plainfile";
    {
        FILE* f = fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    setenv("XDG_CONFIG_HOME", file.c_str(), 1);
    EXPECT_EQ(platform::ConfigFolder(), "");
}

} // namespace
