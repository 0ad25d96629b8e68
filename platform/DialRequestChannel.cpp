#include "platform/DialRequestChannel.h"

#include "platform/Folders.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

std::string DialRequestSocketPath() {
    const std::string folder = RuntimeFolder();
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        std::fprintf(stderr, "%s is not private to this user: no dial requests through it\n",
                     folder.c_str());
        return {};
    }
    std::string path = JoinPath(folder, "Halvix_Brio-dial-request");
    if (path.size() >= sizeof(sockaddr_un{}.sun_path))
        return {};
    return path;
}

} // namespace platform
