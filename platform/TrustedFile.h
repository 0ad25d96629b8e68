// Whether a file or folder may be trusted with what this program reads or
// runs from it: nobody but its owner, root or this user, may change it, nor
// swap it through any folder on its way from the root.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace platform {

// True when `st` belongs to root or to this process's effective user and
// neither its group nor others may write it. Says nothing of the type.
bool IsTrustedOwnerAndMode(const struct stat& st);

// The path with every link resolved (realpath), when it names an existing
// entry and every folder from the root down to it passes
// IsTrustedOwnerAndMode, or belongs to root and has the sticky bit (as
// /tmp: there nobody moves or removes another user's entry). Else nullopt.
// The entry itself is the caller's to check, on what it opens at the
// resolved path: with no link left and no folder another user may change,
// nobody else can put something else there in the meantime.
std::optional<std::string> ResolveInTrustedFolders(const std::string& path);

} // namespace platform
