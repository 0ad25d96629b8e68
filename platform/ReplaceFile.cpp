/*
 * Replaces a file by writing the new text to a temporary neighbour and renaming that over the
 * path. The data is synced before the rename, because otherwise a crash could leave the path
 * naming a file whose content never reached the disk. A failure up to and including the rename
 * removes the temporary file.
 */
#include "platform/ReplaceFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // One write may take fewer bytes than asked, so the loop goes on with the rest.
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool SyncFolderOf(const std::string& path) {
    std::string folder = path.substr(0, path.find_last_of('/'));
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool ReplaceFile(const std::string& path, const std::string& text, mode_t mode) {
    std::string temp = path + ".tmp";
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // Set after creation, so the umask does not take bits off.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    int saved = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        saved = ok ? errno : saved;
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    SyncFolderOf(path);
    return true;
}

} // namespace platform
