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
// link) fails the unpack. Pure C++ and POSIX; any thread, one unpack at a
// time per folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One member the unpacker began, in package order. created is true when this
// unpack opened (and so wrote) the file: only those are deleted again, never
// a file that a refused or unopenable member merely names.
struct UnpackedFile {
    std::string path;
    bool created = false;
};

inline constexpr std::uint32_t kMaxChunkBody = 1023;

// Size of a readable regular file, 0 when it is missing, unreadable or empty.
std::uint64_t GetPackageSize(const std::string& path);

// Text after the last "." of a name; empty when there is none.
std::string_view FindExtension(std::string_view name);

// Unpacks the package into skinFolder (which must exist). Every started
// member is appended to unpacked. False for a missing or empty package, one
// that cannot be opened, a chunk longer than kMaxChunkBody, a package ending
// inside a chunk, a refused or uncreatable member, or a failed write; members
// written before the failure stay on disk and in the list.
bool UnpackSkinPackage(const std::string& packagePath, const std::string& skinFolder,
                       std::vector<UnpackedFile>& unpacked);

// Deletes every created file of the list, ignoring failures; the list stays.
void DeleteUnpackedFiles(const std::vector<UnpackedFile>& unpacked);

} // namespace shell
