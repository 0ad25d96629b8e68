#include "platform/TrustedFile.h"

#include <unistd.h>

namespace platform {

bool IsTrustedOwnerAndMode(const struct stat& st) {
    return (st.st_uid == ::geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace platform
