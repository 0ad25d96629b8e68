#include "shell/ReplyFile.h"

#include "platform/gui/TextConversion.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the open file to its end into bytes; 0 or the error code, EFBIG
// when it holds more than limit bytes (it may grow while it is read).
int ReadToEnd(int fd, std::string& bytes, size_t limit) {
    char buffer[16384];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            return 0;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (bytes.size() + static_cast<size_t>(got) > limit)
            return EFBIG;
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

} // namespace

int CReplyFile::ReadAll(QString& text) const {
    // Non-blocking, so that a FIFO put in the reply's place cannot hang the
    // reader before it is refused below.
    int fd =
        ::open(platform::WideToNarrow(path_).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat st {};
    int result = 0;
    std::string bytes;
    if (::fstat(fd, &st) != 0)
        result = errno;
    else if (S_ISDIR(st.st_mode))
        result = EISDIR;
    else if (!S_ISREG(st.st_mode))
        result = EINVAL;
    else if (st.st_size > kMaxReplyFileSize)
        result = EFBIG;
    else {
        bytes.reserve(static_cast<size_t>(st.st_size));
        result = ReadToEnd(fd, bytes, static_cast<size_t>(kMaxReplyFileSize));
    }
    ::close(fd);
    if (result != 0)
        return result;
    std::string::size_type nul = bytes.find('\0');
    if (nul != std::string::npos)
        bytes.resize(nul);
    text += platform::NarrowToWide(bytes);
    return 0;
}
