#include "shell/SkinPackage.h"

#include "platform/Folders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {

class HeldFolder {
  public:
    explicit HeldFolder(int fd) : fd_(fd) {}
    ~HeldFolder() { ::close(fd_); }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    int Fd() const { return fd_; }

  private:
    int fd_;
};

namespace {

constexpr std::string_view kStartMarker = "NEW_ENCODED_KESTO_FILE_START";
constexpr std::string_view kEndMarker = "NEW_ENCODED_KESTO_FILE_END";

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the file; false when close reports a lost write.
    bool Reset(int fd = -1) {
        bool ok = true;
        if (fd_ >= 0)
            ok = ::close(fd_) == 0;
        fd_ = fd;
        return ok;
    }

  private:
    int fd_;
};

enum class ReadResult { kFull, kEndOfFile, kShort };

ReadResult ReadExactly(int fd, char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return got == 0 ? ReadResult::kEndOfFile : ReadResult::kShort;
        got += static_cast<std::size_t>(n);
    }
    return ReadResult::kFull;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Splits a member name (with "\" already mapped to "/") into its parts; false
// for a name that could leave the folder: absolute, drive-qualified, or with
// a ".." part.
bool SafeParts(const std::string& name, std::vector<std::string>& parts) {
    if (name.empty() || name.front() == '/')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        std::string part =
            name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        else if (slash == std::string::npos)
            parts.push_back(part); // a trailing "/" or "." names a folder: it will not open
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return !parts.empty();
}

UnpackedFile::Identity IdentityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_ctim.tv_sec),
            static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
}

void Report(const char* what, std::string_view detail) {
    std::fprintf(stderr, "Halvix_Brio: skin package: %s%.*s\n", what,
                 static_cast<int>(detail.size()), detail.data());
}

class Unpacker {
  public:
    Unpacker(int folderFd, std::string folder, std::vector<UnpackedFile>& unpacked)
        : folderFd_(folderFd), folder_(std::move(folder)), unpacked_(unpacked) {}

    bool Start(std::string_view body) {
        if (!CloseMember())
            return false;
        if (++members_ > kMaxMembers) {
            Report("more members than a skin has; unpacking stopped", "");
            return false;
        }
        std::string_view name = body.substr(kStartMarker.size());
        if (std::size_t nul = name.find('\0'); nul != std::string_view::npos)
            name = name.substr(0, nul);
        unpacked_.push_back({platform::JoinPath(folder_, name), false, {}, {}, {}});
        std::vector<std::string> parts;
        if (!SafeParts(platform::JoinPath("", name), parts))
            return false;
        std::shared_ptr<const HeldFolder> folder = OpenFolder(parts);
        const std::string& leaf = parts.back();
        if (!folder || leaf.empty() || leaf == ".")
            return false;
        textMode_ = FindExtension(name) == "ini";
        return OpenMember(folder, leaf);
    }

    bool Data(std::string_view body) {
        if (!member_.Valid())
            return true;
        std::string translated;
        if (textMode_) {
            translated.reserve(body.size() * 2);
            for (char c : body) {
                if (c == '\n')
                    translated += '\r';
                translated += c;
            }
            body = translated;
        }
        written_ += body.size();
        if (written_ > kMaxUnpackedBytes) {
            Report("more bytes than a skin has; unpacking stopped", "");
            return false;
        }
        return WriteAll(member_.Get(), body.data(), body.size());
    }

    // Closes the current member; the file's identity is taken after its
    // last write.
    bool CloseMember() {
        struct stat st {};
        if (member_.Valid() && ::fstat(member_.Get(), &st) == 0)
            unpacked_[current_].identity = IdentityOf(st);
        return member_.Reset();
    }

  private:
    // The folder that holds the member's file, reached from the skin folder
    // without following any symbolic link; one held descriptor per folder.
    std::shared_ptr<const HeldFolder> OpenFolder(const std::vector<std::string>& parts) {
        std::string key;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i)
            key += parts[i] + '/';
        auto known = folders_.find(key);
        if (known != folders_.end())
            return known->second;
        Fd dir(::dup(folderFd_));
        for (std::size_t i = 0; dir.Valid() && i + 1 < parts.size(); ++i)
            dir.Reset(::openat(dir.Get(), parts[i].c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir.Valid())
            return nullptr;
        auto folder = std::make_shared<const HeldFolder>(dir.Release());
        folders_.emplace(key, folder);
        return folder;
    }

    // Creates the member's file and makes it the current member. A file
    // this unpack made for an earlier member is written again. A plain file
    // left there (by a run that did not end normally) is removed and made
    // anew, so that a hard link to it keeps its data; anything else there
    // (a link, a folder, a pipe) is kept and the member's data is skipped.
    bool OpenMember(const std::shared_ptr<const HeldFolder>& folder, const std::string& leaf) {
        int fd = Create(*folder, leaf);
        if (fd < 0 && errno == EEXIST) {
            struct stat st {};
            if (::fstatat(folder->Fd(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode)) {
                if (const std::optional<std::size_t> earlier = MadeEarlier(st))
                    return WriteAgain(*folder, leaf, *earlier);
                fd = ::unlinkat(folder->Fd(), leaf.c_str(), 0) == 0 ? Create(*folder, leaf) : -1;
            }
        }
        if (fd < 0) {
            if (errno != EEXIST)
                return false;
            Report("something other than a file is there and is kept: ", unpacked_.back().path);
            return true;
        }
        UnpackedFile& file = unpacked_.back();
        file.created = true;
        file.folder = folder;
        file.name = leaf;
        current_ = unpacked_.size() - 1;
        member_.Reset(fd);
        return true;
    }

    static constexpr int kWriteFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

    static int Create(const HeldFolder& folder, const std::string& leaf) {
        return ::openat(folder.Fd(), leaf.c_str(), kWriteFlags | O_CREAT | O_EXCL, 0600);
    }

    // The list entry of the file this unpack made for an earlier member, if
    // `st` is that file.
    std::optional<std::size_t> MadeEarlier(const struct stat& st) const {
        for (std::size_t i = 0; i < unpacked_.size(); ++i)
            if (unpacked_[i].created && unpacked_[i].identity == IdentityOf(st))
                return i;
        return std::nullopt;
    }

    // Truncates the earlier member's file and makes its entry current again;
    // false when the name no longer leads to that file (truncating changes
    // its times, so device and inode tell).
    bool WriteAgain(const HeldFolder& folder, const std::string& leaf, std::size_t earlier) {
        Fd again(::openat(folder.Fd(), leaf.c_str(), kWriteFlags | O_TRUNC));
        struct stat opened {};
        const UnpackedFile::Identity& made = unpacked_[earlier].identity;
        if (!again.Valid() || ::fstat(again.Get(), &opened) != 0 ||
            IdentityOf(opened).device != made.device || IdentityOf(opened).inode != made.inode)
            return false;
        current_ = earlier;
        member_.Reset(again.Release());
        return true;
    }

    int folderFd_;
    std::string folder_;
    std::vector<UnpackedFile>& unpacked_;
    std::map<std::string, std::shared_ptr<const HeldFolder>> folders_;
    Fd member_;
    std::size_t current_ = 0; // the list entry of the file member_ writes
    bool textMode_ = false;
    std::size_t members_ = 0;
    std::uint64_t written_ = 0;
};

bool StartsWith(std::string_view body, std::string_view marker) {
    return body.size() >= marker.size() && body.substr(0, marker.size()) == marker;
}

// Opens the package for reading without blocking on a FIFO put in its
// place; -1 unless it is a regular file with at least one byte.
int OpenPackage(const std::string& path, std::uint64_t* size) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return -1;
    if (size)
        *size = static_cast<std::uint64_t>(st.st_size);
    return fd.Release();
}

} // namespace

std::uint64_t GetPackageSize(const std::string& path) {
    std::uint64_t size = 0;
    Fd fd(OpenPackage(path, &size));
    return fd.Valid() ? size : 0;
}

std::string_view FindExtension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

bool UnpackSkinPackage(const std::string& packagePath, const std::string& skinFolder,
                       std::vector<UnpackedFile>& unpacked) {
    Fd package(OpenPackage(packagePath, nullptr));
    Fd folder(::open(skinFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!package.Valid() || !folder.Valid())
        return false;

    Unpacker unpacker(folder.Get(), skinFolder, unpacked);
    char body[kMaxChunkBody];
    bool ok = true;
    while (ok) {
        unsigned char length[4];
        ReadResult r = ReadExactly(package.Get(), reinterpret_cast<char*>(length), sizeof length);
        if (r == ReadResult::kEndOfFile)
            break;
        if (r == ReadResult::kShort) {
            ok = false;
            break;
        }
        std::uint32_t n =
            length[0] | (length[1] << 8) | (length[2] << 16) | (std::uint32_t(length[3]) << 24);
        if (n > kMaxChunkBody ||
            (n > 0 && ReadExactly(package.Get(), body, n) != ReadResult::kFull)) {
            ok = false;
            break;
        }
        std::string_view chunk(body, n);
        if (StartsWith(chunk, kStartMarker))
            ok = unpacker.Start(chunk);
        else if (StartsWith(chunk, kEndMarker))
            ok = unpacker.CloseMember();
        else
            ok = unpacker.Data(chunk);
    }
    bool closed = unpacker.CloseMember();
    return ok && closed;
}

void DeleteUnpackedFiles(const std::vector<UnpackedFile>& unpacked) {
    for (const UnpackedFile& file : unpacked) {
        if (!file.created || !file.folder)
            continue;
        struct stat st {};
        if (::fstatat(file.folder->Fd(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            IdentityOf(st) == file.identity)
            ::unlinkat(file.folder->Fd(), file.name.c_str(), 0);
    }
}

} // namespace shell
