// Whether a file or folder may be trusted with what this program reads or
// runs from it: nobody but its owner, root or this user, may change it.
#pragma once

#include <sys/stat.h>

namespace platform {

// True when `st` belongs to root or to this process's effective user and
// neither its group nor others may write it. Says nothing of the type.
bool IsTrustedOwnerAndMode(const struct stat& st);

} // namespace platform
