// The skin package "skin.sk": a plain container of files that the main
// window unpacks into the per-user skin folder at start and deletes again at
// exit. The package is a run of chunks [u32 little-endian n <= 1023][n bytes];
// a chunk starting with "NEW_ENCODED_KESTO_FILE_START" opens a member named
// by the rest of its body (up to a zero byte), one starting with
// "NEW_ENCODED_KESTO_FILE_END" closes it, and any other chunk is member
// data. Members with the extension "ini" are written with CR LF line ends.
//
// Members come from outside, so a member name that is absolute, holds a ".."
// part, or would reach outside the skin folder (also through a symbolic
// link) fails the unpack. A plain file already there (left by a run that
// did not end normally) is removed and made anew, never written through,
// so a hard link to it keeps its data; anything else there (a symbolic
// link, a folder, a pipe) is kept and its member skipped. A file that this
// unpack made for an earlier member of the same name is written again, as
// the package says. Only the files this unpack created are
// deleted again, through the folders they were created in, held open, so
// that a folder renamed or swapped for a symbolic link in between leads the
// delete nowhere else. A package may start at most kMaxMembers members and
// write at most kMaxUnpackedBytes in all. Pure C++ and POSIX; any thread,
// one unpack at a time per folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// A folder an unpack created files in, open for as long as a list names it.
class HeldFolder;

// One member the unpacker began, in package order. created is true when this
// unpack made the file: only those are deleted again, never something
// that was kept or that a refused or unopenable member merely names.
struct UnpackedFile {
    std::string path;
    bool created = false;
    // For a created file: the folder it was made in, its name there and
    // the file's identity when the unpack closed it (device, inode and
    // change time, which a new file that reuses the inode does not share),
    // so that only that file is deleted.
    std::shared_ptr<const HeldFolder> folder;
    std::string name;
    struct Identity {
        std::uint64_t device = 0, inode = 0;
        std::int64_t changedSec = 0, changedNsec = 0;
        bool operator==(const Identity&) const = default;
    } identity;
};

inline constexpr std::uint32_t kMaxChunkBody = 1023;

// Size of a readable regular file, 0 when it is missing, unreadable or empty.
std::uint64_t GetPackageSize(const std::string& path);

// Text after the last "." of a name; empty when there is none.
std::string_view FindExtension(std::string_view name);

// A skin is a few dozen files of some megabytes; a package beyond these is
// not a skin, and unpacking it fails when it passes them.
inline constexpr std::size_t kMaxMembers = 1000;
inline constexpr std::uint64_t kMaxUnpackedBytes = 64 * 1024 * 1024;

// Unpacks the package into skinFolder (which must exist and not be a
// symbolic link). Every started member is appended to unpacked. False for a
// missing or empty package or anything but a regular file, one that cannot
// be opened, a chunk longer than kMaxChunkBody, a package ending inside a
// chunk, a refused or uncreatable member, more than kMaxMembers members or
// kMaxUnpackedBytes written, or a failed write; members written before the
// failure stay on disk and in the list.
bool UnpackSkinPackage(const std::string& packagePath, const std::string& skinFolder,
                       std::vector<UnpackedFile>& unpacked);

// Deletes every created file of the list that is still the file the unpack
// made, ignoring failures; the list stays.
void DeleteUnpackedFiles(const std::vector<UnpackedFile>& unpacked);

} // namespace shell
