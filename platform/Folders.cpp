#include "platform/Folders.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    // XDG says relative values are invalid and must be ignored.
    return (value && value[0] == '/') ? std::string(value) : std::string();
}

std::string XdgFolder(const char* variable, const char* homeRelative) {
    std::string base = EnvOrEmpty(variable);
    if (base.empty()) {
        std::string home = EnvOrEmpty("HOME");
        if (home.empty()) {
            errno = ENOENT;
            return {};
        }
        base = JoinPath(home, homeRelative);
    }
    std::string folder = JoinPath(base, kAppFolderName);
    return EnsurePrivateFolder(folder) ? folder : std::string();
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the folder and its missing parents, each 0700.
bool MakeFolders(const std::string& path) {
    if (path.empty())
        return false;
    if (IsFolder(path))
        return true;
    std::string::size_type slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsFolder(path);
}

// Says once per folder why it is not used, and how to mend it.
void ReportRefusedFolder(const std::string& path, const char* why) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> lock(mutex);
    if (reported.insert(path).second)
        std::fprintf(stderr,
                     "Halvix_Brio: the folder %s %s, so settings and files are not kept there. "
                     "Remove it, or make it this user's own and private (chmod 700).\n",
                     path.c_str(), why);
}

} // namespace

std::string ConfigFolder() {
    return XdgFolder("XDG_CONFIG_HOME", ".config");
}

std::string DataFolder() {
    return XdgFolder("XDG_DATA_HOME", ".local/share");
}

std::string ExecutableFolder() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    std::string folder(path, static_cast<size_t>(n));
    folder.resize(folder.find_last_of('/') == std::string::npos ? 0 : folder.find_last_of('/'));
    return folder;
}

std::string RuntimeFolder() {
    std::string runtime = EnvOrEmpty("XDG_RUNTIME_DIR");
    if (!runtime.empty() && IsFolder(runtime))
        return runtime;
    return ConfigFolder();
}

bool EnsurePrivateFolder(const std::string& path) {
    if (!MakeFolders(path))
        return false;
    // Opened once and checked through the descriptor, so that what is
    // checked and what is narrowed are the same folder.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const char* refusal = nullptr;
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (st.st_uid != ::geteuid()) {
        refusal = "belongs to another user";
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        refusal = "can be written by other users";
    } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        error = errno;
    }
    ::close(fd);
    if (refusal) {
        ReportRefusedFolder(path, refusal);
        error = EACCES;
    }
    errno = error;
    return error == 0;
}

std::string JoinPath(std::string_view base, std::string_view name) {
    std::string joined(base);
    std::string tail(name);
    for (char& c : tail)
        if (c == '\\')
            c = '/';
    if (joined.empty())
        return tail;
    while (!tail.empty() && tail.front() == '/')
        tail.erase(0, 1);
    if (joined.back() != '/')
        joined += '/';
    return joined + tail;
}

} // namespace platform
