/*
 * Checks unpacking of a skin package into a folder and the later removal of the unpacked files. A
 * builder assembles package bytes, the fixture writes them to disk and unpacks them, and the tests
 * compare the folder with what was expected. The list filled by the unpack is the link between the
 * two halves: it records each member's path and whether a file was created, and the delete works
 * from it. Many tests change the folder before or between these steps, to show that files the
 * unpack did not make stay as they were.
 */
#include "shell/SkinPackage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using shell::UnpackedFile;

namespace {

// Builds a package chunk by chunk, exactly as the bytes lie in the file.
class PackageBuilder {
  public:
    // Writes the body's length as four bytes, lowest first, then the body: 300 bytes give 2C 01 00
    // 00. The size is not checked here, so a test can also build a chunk that the unpacker must
    // refuse.
    PackageBuilder& Chunk(const std::string& body) {
        std::uint32_t n = static_cast<std::uint32_t>(body.size());
        return Raw(std::string{char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF),
                               char(n >> 24)})
            .Raw(body);
    }
    // The member name shares one chunk with the marker and has no length of its own; it runs to
    // the end of the chunk or to a zero byte.
    PackageBuilder& Start(const std::string& name) {
        return Chunk("NEW_ENCODED_KESTO_FILE_START" + name);
    }
    PackageBuilder& End() { return Chunk("NEW_ENCODED_KESTO_FILE_END"); }
    // Appends bytes without a length, which lets tests cut a package off in the middle of a length
    // or a body.
    PackageBuilder& Raw(const std::string& bytes) {
        bytes_ += bytes;
        return *this;
    }
    const std::string& Bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

class SkinPackageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/hb-skinpkg-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        skins_ = root_ / "skins";
        fs::create_directory(skins_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // The package lies beside the skin folder, not in it, so checks that the folder is empty do
    // not count it. list_ is not cleared here; tests that unpack in a loop clear it themselves.
    bool Unpack(const PackageBuilder& package) {
        std::string path = (root_ / "skin.sk").string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read.
        std::ofstream(path, std::ios::binary) << package.Bytes();
        return shell::UnpackSkinPackage(path, skins_.string(), list_);
    }
    // Binary mode keeps CR and LF as they are on disk. A file that cannot be opened reads as an
    // empty string.
    std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path root_, skins_;
    std::vector<UnpackedFile> list_;
};

TEST_F(SkinPackageTest, MembersWithAndWithoutEndChunkAreWrittenOnceStrayChunksIgnored) {
    PackageBuilder p;
    // No member is open yet, so neither the data nor the end marker has anything to act on, and
    // the unpack still succeeds.
    p.Chunk("stray data before any member").End();
    p.Start("skin.ini").Chunk("a\nb").Chunk("\n").End();
    p.End().Chunk("stray data between members");
    p.Start("X.INI").Chunk("x\ny\n").End();
    // The explicit length 6 keeps the zero byte inside the body; with "tail" the member is 10
    // bytes, unchanged because "bmp" is not written as text.
    p.Start("a.bmp").Chunk(std::string("BM\n\0\r\n", 6)).Chunk("tail"); // no end chunk
    ASSERT_TRUE(Unpack(p));
    EXPECT_EQ(Read(skins_ / "skin.ini"), "a\r\nb\r\n"); // "ini" is written in text mode
    EXPECT_EQ(Read(skins_ / "X.INI"), "x\ny\n");        // only lower-case "ini" is
    EXPECT_EQ(Read(skins_ / "a.bmp"), std::string("BM\n\0\r\ntail", 10));
    ASSERT_EQ(list_.size(), 3u);
    EXPECT_EQ(list_[0].path, (skins_ / "skin.ini").string());
    EXPECT_EQ(list_[2].path, (skins_ / "a.bmp").string());
    for (const UnpackedFile& f : list_)
        EXPECT_TRUE(f.created);
    // Other users get no access to an unpacked file.
    EXPECT_EQ(fs::status(skins_ / "a.bmp").permissions() & fs::perms::others_all, fs::perms::none);

    shell::DeleteUnpackedFiles(list_);
    EXPECT_TRUE(fs::is_empty(skins_));
}

TEST_F(SkinPackageTest, NameEndsAtZeroByteAndARepeatedMemberIsWrittenAgain) {
    PackageBuilder p;
    // 13 is 8 for "lang.leg", 1 for the zero byte and 4 for "junk".
    p.Start(std::string("lang.leg\0junk", 13)).Chunk("first, and longer").End();
    p.Start("lang.leg").Chunk("second").End();
    ASSERT_TRUE(Unpack(p));
    // The second body is shorter than the first, so any bytes left over from the first would show
    // here.
    EXPECT_EQ(Read(skins_ / "lang.leg"), "second");
    EXPECT_FALSE(fs::exists(skins_ / "lang.legjunk"));
    shell::DeleteUnpackedFiles(list_);
    EXPECT_TRUE(fs::is_empty(skins_));
}

// A run that did not end normally leaves its files behind: the next unpack
// replaces them with the package's (a provider's new skin shows) and deletes
// them at exit. It never writes through what stands there: a hard link's
// other name keeps its data, and links, dangling links and pipes are kept.
TEST_F(SkinPackageTest, FilesLeftBehindAreReplacedAndNothingElseIsWrittenThrough) {
    fs::create_directory(root_ / "outside");
    std::ofstream(skins_ / "skin.ini") << "an older skin";
    std::ofstream(root_ / "outside" / "hard") << "someone else's, hard linked";
    fs::create_hard_link(root_ / "outside" / "hard", skins_ / "hard.bmp");
    std::ofstream(root_ / "outside" / "target") << "someone else's";
    fs::create_symlink(root_ / "outside" / "target", skins_ / "link.bmp");
    fs::create_symlink(root_ / "outside" / "dangling", skins_ / "dangling.bmp");
    // Opening a pipe for writing normally waits for a reader, so an unpack that did so would hang
    // here instead of failing.
    ASSERT_EQ(::mkfifo((skins_ / "fifo.bmp").c_str(), 0600), 0);
    PackageBuilder p;
    for (const char* name : {"skin.ini", "hard.bmp", "link.bmp", "dangling.bmp", "fifo.bmp"})
        p.Start(name).Chunk("from the package").End();
    ASSERT_TRUE(Unpack(p));

    // Runs after the unpack and again after the delete, since either step could harm these files.
    auto untouched = [&] {
        EXPECT_EQ(Read(root_ / "outside" / "hard"), "someone else's, hard linked");
        EXPECT_EQ(Read(root_ / "outside" / "target"), "someone else's");
        EXPECT_TRUE(fs::is_symlink(skins_ / "link.bmp"));
        EXPECT_TRUE(fs::is_symlink(skins_ / "dangling.bmp"));
        EXPECT_FALSE(fs::exists(root_ / "outside" / "dangling"));
        EXPECT_TRUE(fs::is_fifo(skins_ / "fifo.bmp"));
    };
    untouched();
    EXPECT_EQ(Read(skins_ / "skin.ini"), "from the package");
    EXPECT_EQ(Read(skins_ / "hard.bmp"), "from the package");
    ASSERT_EQ(list_.size(), 5u);
    // Members that could not be written are still listed, with created false, and the unpack as a
    // whole succeeds. Only the first two names, the plain file and the hard link, are replaced.
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(list_[i].created, i < 2) << list_[i].path;

    shell::DeleteUnpackedFiles(list_);
    untouched();
    EXPECT_FALSE(fs::exists(skins_ / "skin.ini"));
    EXPECT_FALSE(fs::exists(skins_ / "hard.bmp"));
}

TEST_F(SkinPackageTest, DeletingAtExitRemovesOnlyTheFilesThisUnpackMade) {
    fs::create_directories(skins_ / "pics");
    fs::create_directory(root_ / "outside");
    PackageBuilder p;
    p.Start("pics\\one.bmp").Chunk("1").End();
    p.Start("two.bmp").Chunk("2").End();
    ASSERT_TRUE(Unpack(p));

    // While the program runs, the subfolder becomes a link to another
    // folder that holds a file of the same name, and the second file is
    // replaced by someone else's.
    fs::rename(skins_ / "pics", root_ / "pics-moved");
    std::ofstream(root_ / "outside" / "one.bmp") << "not the skin's";
    fs::create_directory_symlink(root_ / "outside", skins_ / "pics");
    // Removing the file first makes the next line create a new one, rather than put new text into
    // the file that was unpacked.
    fs::remove(skins_ / "two.bmp");
    std::ofstream(skins_ / "two.bmp") << "the user's own";

    // The recorded paths now lead to other files. The delete must therefore recognise the files it
    // made: pics/one.bmp resolves to the outside file, which stays, while the real one is removed
    // from the renamed folder.
    shell::DeleteUnpackedFiles(list_);
    EXPECT_EQ(Read(root_ / "outside" / "one.bmp"), "not the skin's");
    EXPECT_EQ(Read(skins_ / "two.bmp"), "the user's own");
    EXPECT_FALSE(fs::exists(root_ / "pics-moved" / "one.bmp")) << "the file it made goes";
}

// The same swap one level up: here the skin folder itself is renamed and replaced by a link, so
// even the base of every recorded path leads elsewhere.
TEST_F(SkinPackageTest, TheSkinFolderSwappedForALinkLeadsTheDeleteNowhere) {
    fs::create_directory(root_ / "outside");
    PackageBuilder p;
    p.Start("skin.ini").Chunk("k=v\n").End();
    ASSERT_TRUE(Unpack(p));
    fs::rename(skins_, root_ / "skins-moved");
    std::ofstream(root_ / "outside" / "skin.ini") << "not the skin's";
    fs::create_directory_symlink(root_ / "outside", skins_);

    shell::DeleteUnpackedFiles(list_);
    EXPECT_EQ(Read(root_ / "outside" / "skin.ini"), "not the skin's");
    EXPECT_FALSE(fs::exists(root_ / "skins-moved" / "skin.ini"));
}

// Each case goes just past one limit. The unpack must fail, yet what it had written by then must
// stay within the limit and be listed, so that the delete can empty the folder.
TEST_F(SkinPackageTest, PackagesBeyondTheSizeOfASkinStopAtTheLimits) {
    struct Case {
        const char* what;
        std::function<void(PackageBuilder&)> build;
        std::size_t filesAtMost;
        std::uintmax_t bytesAtMost;
    };
    // 1023 bytes is the largest body a chunk may have, which keeps the number of chunks low.
    const std::string block(1023, 'x');
    const std::string lines(1023, '\n'); // written as CR LF: twice the bytes
    const std::vector<Case> cases = {
        {"one member too many",
         [](PackageBuilder& p) {
             // The <= makes one member more than allowed. Each holds one byte, so the byte bound
             // equals the member bound.
             for (std::size_t i = 0; i <= shell::kMaxMembers; ++i)
                 p.Start("m" + std::to_string(i) + ".bmp").Chunk("x").End();
         },
         shell::kMaxMembers, shell::kMaxMembers},
        {"one big member",
         [&](PackageBuilder& p) {
             p.Start("big.bmp");
             for (std::uint64_t n = 0; n <= shell::kMaxUnpackedBytes; n += block.size())
                 p.Chunk(block);
         },
         1, shell::kMaxUnpackedBytes},
        {"line feeds of a text member, doubled",
         [&](PackageBuilder& p) {
             p.Start("big.ini");
             // Half the limit is enough input: 1023 line feeds become 2046 bytes on disk. A limit
             // counted on the package's bytes instead of the written ones would let this through.
             for (std::uint64_t n = 0; n <= shell::kMaxUnpackedBytes / 2; n += lines.size())
                 p.Chunk(lines);
         },
         1, shell::kMaxUnpackedBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(skins_);
        fs::create_directory(skins_);
        list_.clear();
        PackageBuilder p;
        c.build(p);
        EXPECT_FALSE(Unpack(p));
        std::size_t files = 0;
        std::uintmax_t bytes = 0;
        // Measures the folder itself rather than list_, so a file missing from the list would
        // still be counted.
        for (const fs::directory_entry& entry : fs::directory_iterator(skins_)) {
            ++files;
            bytes += entry.file_size();
        }
        EXPECT_LE(files, c.filesAtMost);
        EXPECT_LE(bytes, c.bytesAtMost);
        shell::DeleteUnpackedFiles(list_);
        EXPECT_TRUE(fs::is_empty(skins_));
    }
}

// The subfolder is made first because the unpack does not create one; a member in a missing folder
// makes it fail.
TEST_F(SkinPackageTest, SubfoldersWorkWithBackslashesWhenTheyExist) {
    fs::create_directory(skins_ / "pics");
    PackageBuilder p;
    p.Start("pics\\one.bmp").Chunk("1").End();
    ASSERT_TRUE(Unpack(p));
    EXPECT_EQ(Read(skins_ / "pics" / "one.bmp"), "1");
}

// build adds the faulty part to a package that already has an open, valid member.
struct BadPackage {
    const char* what;
    std::function<void(PackageBuilder&)> build;
};

TEST_F(SkinPackageTest, MalformedPackagesFailAndKeepWhatWasWrittenBefore) {
    const std::vector<BadPackage> cases = {
        {"chunk over 1023 bytes", [](PackageBuilder& p) { p.Chunk(std::string(1024, 'x')); }},
        {"truncated length", [](PackageBuilder& p) { p.Raw(std::string("\x05\x00", 2)); }},
        {"truncated body",
         [](PackageBuilder& p) {
             // The length promises 5 bytes and only 2 follow; 6 counts the four length bytes and
             // "ab". The literal is split because "a" and "b" are hex digits and would otherwise
             // join the \x00 escape.
             p.Raw(std::string("\x05\x00\x00\x00"
                               "ab",
                               6));
         }},
        {"missing subfolder", [](PackageBuilder& p) { p.Start("nofolder/a.bmp").Chunk("x"); }},
        {"empty name", [](PackageBuilder& p) { p.Start(""); }},
        {"parent folder", [](PackageBuilder& p) { p.Start("..\\evil.txt").Chunk("x"); }},
        {"parent inside", [](PackageBuilder& p) { p.Start("pics/../../evil.txt").Chunk("x"); }},
        {"absolute", [](PackageBuilder& p) { p.Start("/tmp/evil.txt").Chunk("x"); }},
        {"drive", [](PackageBuilder& p) { p.Start("C:\\evil.txt").Chunk("x"); }},
        {"symlinked folder", [](PackageBuilder& p) { p.Start("link/evil.txt").Chunk("x"); }},
    };
    for (const BadPackage& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(skins_);
        fs::remove_all(root_ / "outside");
        fs::create_directories(skins_ / "pics");
        fs::create_directory(root_ / "outside");
        // The "symlinked folder" case names a path through this link, so a write that followed it
        // would land in "outside".
        fs::create_directory_symlink(root_ / "outside", skins_ / "link");
        list_.clear();
        PackageBuilder p;
        p.Start("first.ini").Chunk("k=v\n"); // left open: the failure must still close and keep it
        c.build(p);
        EXPECT_FALSE(Unpack(p));
        EXPECT_EQ(Read(skins_ / "first.ini"), "k=v\r\n");
        EXPECT_TRUE(fs::is_empty(root_ / "outside"));
        // Both names with ".." would lead here: skins/pics/../../evil.txt resolves to evil.txt in
        // root_.
        EXPECT_FALSE(fs::exists(root_ / "evil.txt"));
        // Stops the test if the list is empty, since the next line indexes it.
        ASSERT_FALSE(list_.empty());
        EXPECT_TRUE(list_[0].created);

        // Cleanup removes what this unpack created and nothing a refused name points at.
        shell::DeleteUnpackedFiles(list_);
        EXPECT_FALSE(fs::exists(skins_ / "first.ini"));
        EXPECT_TRUE(fs::is_symlink(skins_ / "link"));
    }
}

TEST_F(SkinPackageTest, MissingOrEmptyPackageFailsAndWritesNothing) {
    EXPECT_FALSE(shell::UnpackSkinPackage((root_ / "none.sk").string(), skins_.string(), list_));
    // A package file of zero bytes exists but holds no chunk, and counts as a failure too.
    EXPECT_FALSE(Unpack(PackageBuilder()));
    EXPECT_TRUE(list_.empty());
    EXPECT_TRUE(fs::is_empty(skins_));
    EXPECT_EQ(shell::GetPackageSize((root_ / "none.sk").string()), 0u);
    EXPECT_EQ(shell::GetPackageSize(skins_.string()), 0u); // a folder is no package
}

// The case of the extension is kept, which matters because only lower-case "ini" selects text
// mode. No dot and a final dot both give an empty string.
TEST(SkinPackageNames, ExtensionIsTheTextAfterTheLastDot) {
    EXPECT_EQ(shell::FindExtension("skin.ini"), "ini");
    EXPECT_EQ(shell::FindExtension("a.b.INI"), "INI");
    EXPECT_EQ(shell::FindExtension("noext"), "");
    EXPECT_EQ(shell::FindExtension("dot."), "");
}

} // namespace
