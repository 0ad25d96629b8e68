#include "platform/TrustedFile.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace platform {

bool IsTrustedOwnerAndMode(const struct stat& st) {
    return (st.st_uid == ::geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

namespace {

bool IsTrustedFolder(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return IsTrustedOwnerAndMode(st) || (st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0);
}

} // namespace

std::optional<std::string> ResolveInTrustedFolders(const std::string& path) {
    char resolved[PATH_MAX];
    if (path.empty() || ::realpath(path.c_str(), resolved) == nullptr)
        return std::nullopt;
    const std::string full = resolved;
    // Every folder above the entry: "/", "/a", "/a/b", ... up to its own.
    const std::size_t own = full.rfind('/');
    for (std::size_t slash = 0;; slash = full.find('/', slash + 1)) {
        if (!IsTrustedFolder(slash == 0 ? "/" : full.substr(0, slash)))
            return std::nullopt;
        if (slash == own)
            break;
    }
    return full;
}

} // namespace platform
