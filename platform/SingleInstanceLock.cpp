#include "platform/SingleInstanceLock.h"

#include "platform/Folders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

SingleInstanceLock::SingleInstanceLock(std::string_view name) : name_(name) {}

SingleInstanceLock::~SingleInstanceLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string SingleInstanceLock::Path() const {
    std::string folder = RuntimeFolder();
    if (folder.empty() || name_.empty() || name_.find('/') != std::string::npos)
        return {};
    return JoinPath(folder, name_);
}

SingleInstanceLock::Result SingleInstanceLock::Acquire() {
    if (fd_ >= 0)
        return Result::Acquired;
    std::string path = Path();
    if (path.empty())
        return Result::Failed;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return (errno == EACCES || errno == EPERM || errno == ELOOP) ? Result::Refused
                                                                     : Result::Failed;
    int result = -1;
    for (int attempt = 0; attempt < 8 && result != 0; ++attempt) { // retried only when interrupted
        result = ::flock(fd, LOCK_EX | LOCK_NB);
        if (result != 0 && errno != EINTR)
            break;
    }
    if (result != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return saved == EWOULDBLOCK ? Result::HeldElsewhere : Result::Failed;
    }
    fd_ = fd;
    return Result::Acquired;
}

} // namespace platform
