#include "platform/DialRequestChannel.h"

#include "platform/Folders.h"
#include "platform/SupportLog.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace platform {

std::string DialRequestSocketPath() {
    const std::string folder = RuntimeFolder();
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        SupportLog("dial requests: %s is not private to this user: no dial requests through it",
                   folder.c_str());
        return {};
    }
    std::string path = JoinPath(folder, "Halvix_Brio-dial-request");
    if (path.size() >= sizeof(sockaddr_un{}.sun_path))
        return {};
    return path;
}

bool DialRequestAddress(const std::string& path, sockaddr_un& out) {
    out = {};
    out.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof out.sun_path)
        return false;
    std::memcpy(out.sun_path, path.data(), path.size());
    return true;
}

} // namespace platform
