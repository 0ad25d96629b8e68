#include "engine/voice/VoiceFailureLog.h"

#include "platform/Folders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

std::string VoiceFailureLogPath() {
    const std::string folder = platform::DataFolder();
    return folder.empty() ? std::string() : platform::JoinPath(folder, kVoiceFailureLogName);
}

bool WriteVoiceFailureLog(std::string_view text) {
    const std::string path = VoiceFailureLogPath();
    if (path.empty()) {
        return false;
    }
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // A file left by an older run keeps no wider access than a new one.
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t written = 0;
    while (ok && written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        if (ok) {
            written += static_cast<std::size_t>(n);
        }
    }
    return ::close(fd) == 0 && ok;
}

} // namespace engine
