#include "platform/Folders.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct JoinCase {
    const char* base;
    const char* name;
    const char* joined;
};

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
        root_ = std::filesystem::temp_directory_path() /
                ("hb-folders-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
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
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
}

TEST_F(FoldersEnv, RelativeXdgValueFallsBackToHome) {
    setenv("XDG_DATA_HOME", "relative/path", 1);
    std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", root_.c_str(), 1);
    EXPECT_EQ(platform::DataFolder(), (root_ / ".local/share/Halvix_Brio").string());
    setenv("HOME", saved.c_str(), 1);
}

TEST_F(FoldersEnv, UncreatableFolderGivesEmpty) {
    std::filesystem::path file = root_ / "plainfile";
    { FILE* f = fopen(file.c_str(), "w"); ASSERT_NE(f, nullptr); fclose(f); }
    setenv("XDG_CONFIG_HOME", file.c_str(), 1);
    EXPECT_EQ(platform::ConfigFolder(), "");
}

} // namespace
