/*
 * Checks where the program keeps its per-user data and how installed files are copied there. The
 * folder tests steer the result through XDG_DATA_HOME and HOME, and the copy test works between
 * two temporary folders. Paths, contents and permission bits are then compared.
 */
#include "shell/AppFolders.h"

#include "platform/Folders.h"
#include "tests/common/ScopedEnv.h"
#include "tests/common/TempFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace {

// Keeps the nine permission bits. A failed stat gives 0, which matches none of the modes expected
// here, so a missing path fails the check.
unsigned ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(AppFolders, PerUserFolderWithoutTrailingSeparator) {
    hbtest::TempFolder dir;
    for (std::string base : {dir.Path().string(), dir.Path().string() + "/"}) {
        hbtest::ScopedEnv data("XDG_DATA_HOME", base.c_str());
        const QString expected = QString::fromStdString((dir.Path() / "Halvix_Brio").string());
        EXPECT_EQ(GetAppDir(), expected);
        EXPECT_EQ(GetAppDataFolder(), expected);
        EXPECT_FALSE(GetAppDir().endsWith(u'/'));
        // The test itself does not make this folder, so the mode also shows that the calls above
        // created it.
        EXPECT_EQ(ModeOf(dir.Path() / "Halvix_Brio"), 0700u);
    }
}

TEST(AppFolders, WithoutPerUserFolderBothAreTheProgramsFolder) {
    hbtest::ScopedEnv data("XDG_DATA_HOME", nullptr);
    // HOME has to go too, as it is the usual fallback when XDG_DATA_HOME is unset.
    hbtest::ScopedEnv home("HOME", nullptr);
    const QString exeFolder = QString::fromStdString(ExecutableFolder());
    EXPECT_FALSE(exeFolder.isEmpty());
    EXPECT_FALSE(exeFolder.endsWith(u'/'));
    EXPECT_EQ(exeFolder, QString::fromStdString(HB_BINARY_DIR "/tests"));
    EXPECT_EQ(GetAppDir(), exeFolder);
    EXPECT_EQ(GetAppDataFolder(), exeFolder);
}

TEST(AppFolders, CopyMissingFilesNeverReplacesAndKeepsThemPrivate) {
    hbtest::TempFolder from;
    hbtest::TempFolder to;
    std::filesystem::create_directories(from.Path() / "skins" / "sub");
    hbtest::WriteBytes(from.File("skins/language.leg"), "installed");
    hbtest::WriteBytes(from.File("skins/sub/tone.wav"), "RIFF");
    hbtest::WriteBytes(from.File("top.txt"), "top");
    std::filesystem::create_directories(to.Path() / "skins");
    // Same path as in the source but other content, so a replacement would be noticed.
    hbtest::WriteBytes(to.File("skins/language.leg"), "user's own");

    EXPECT_TRUE(CopyMissingFiles(from.Path().string(), to.Path().string()));
    EXPECT_EQ(hbtest::ReadBytes(to.File("skins/language.leg")), "user's own");
    EXPECT_EQ(hbtest::ReadBytes(to.File("skins/sub/tone.wav")), "RIFF");
    EXPECT_EQ(hbtest::ReadBytes(to.File("top.txt")), "top");
    EXPECT_EQ(ModeOf(to.Path() / "skins/sub/tone.wav"), 0600u);
    EXPECT_EQ(ModeOf(to.Path() / "skins/sub"), 0700u);

    EXPECT_FALSE(CopyMissingFiles(from.File("missing"), to.Path().string()));
}

} // namespace
