#include "shell/SkinPackage.h"

#include "platform/Folders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {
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

// Opens the member below the folder without following any symbolic link on
// the way; -1 when it cannot be created there.
int OpenUnpackedFile(int folderFd, const std::vector<std::string>& parts) {
    Fd dir(::dup(folderFd));
    if (!dir.Valid())
        return -1;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        int next =
            ::openat(dir.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return -1;
        dir.Reset(next);
    }
    const std::string& last = parts.back();
    if (last.empty() || last == ".")
        return -1;
    return ::openat(dir.Get(), last.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                    0600);
}

class Unpacker {
  public:
    Unpacker(int folderFd, std::string folder, std::vector<UnpackedFile>& unpacked)
        : folderFd_(folderFd), folder_(std::move(folder)), unpacked_(unpacked) {}

    bool Start(std::string_view body) {
        if (!CloseMember())
            return false;
        std::string_view name = body.substr(kStartMarker.size());
        if (std::size_t nul = name.find('\0'); nul != std::string_view::npos)
            name = name.substr(0, nul);
        std::string mapped = platform::JoinPath("", name);
        unpacked_.push_back({platform::JoinPath(folder_, name), false});
        std::vector<std::string> parts;
        if (!SafeParts(mapped, parts))
            return false;
        int fd = OpenUnpackedFile(folderFd_, parts);
        if (fd < 0)
            return false;
        member_.Reset(fd);
        unpacked_.back().created = true;
        textMode_ = FindExtension(name) == "ini";
        return true;
    }

    bool Data(std::string_view body) {
        if (!member_.Valid())
            return true;
        if (!textMode_)
            return WriteAll(member_.Get(), body.data(), body.size());
        std::string translated;
        translated.reserve(body.size() * 2);
        for (char c : body) {
            if (c == '\n')
                translated += '\r';
            translated += c;
        }
        return WriteAll(member_.Get(), translated.data(), translated.size());
    }

    bool CloseMember() { return member_.Reset(); }

  private:
    int folderFd_;
    std::string folder_;
    std::vector<UnpackedFile>& unpacked_;
    Fd member_;
    bool textMode_ = false;
};

bool StartsWith(std::string_view body, std::string_view marker) {
    return body.size() >= marker.size() && body.substr(0, marker.size()) == marker;
}

} // namespace

std::uint64_t GetPackageSize(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::string_view FindExtension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

bool UnpackSkinPackage(const std::string& packagePath, const std::string& skinFolder,
                       std::vector<UnpackedFile>& unpacked) {
    if (GetPackageSize(packagePath) == 0)
        return false;
    Fd package(::open(packagePath.c_str(), O_RDONLY | O_CLOEXEC));
    Fd folder(::open(skinFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
    for (const UnpackedFile& file : unpacked)
        if (file.created)
            ::unlink(file.path.c_str());
}

} // namespace shell
