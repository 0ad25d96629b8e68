#include "platform/FileStream.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

struct ParsedMode {
    int flags = 0;
    std::string stdioMode; // the mode for fdopen, without "b"/"t"
    bool text = true;
};

bool ParseMode(std::string_view mode, ParsedMode& parsed) {
    if (mode.empty())
        return false;
    bool plus = false;
    bool binary = false;
    bool textFlag = false;
    for (char c : mode.substr(1)) {
        if (c == '+' && !plus)
            plus = true;
        else if (c == 'b' && !binary)
            binary = true;
        else if (c == 't' && !textFlag)
            textFlag = true;
        else
            return false;
    }
    if (binary && textFlag)
        return false;
    switch (mode.front()) {
    case 'r':
        parsed.flags = plus ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        parsed.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        parsed.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        return false;
    }
    parsed.stdioMode = std::string(1, mode.front()) + (plus ? "+" : "");
    parsed.text = !binary;
    return true;
}

} // namespace

FileStream::~FileStream() { Close(); }

bool FileStream::Open(const std::string& path, std::string_view mode) {
    Close();
    ParsedMode parsed;
    if (!ParseMode(mode, parsed)) {
        errno = EINVAL;
        return false;
    }
    int fd = ::open(path.c_str(), parsed.flags | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    file_ = ::fdopen(fd, parsed.stdioMode.c_str());
    if (!file_) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    text_ = parsed.text;
    return true;
}

bool FileStream::Close() {
    if (!file_)
        return true;
    bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}

bool FileStream::WriteRaw(std::string_view bytes) {
    if (!file_)
        return false;
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
}

bool FileStream::Write(std::string_view bytes) {
    if (!text_)
        return WriteRaw(bytes);
    while (!bytes.empty()) {
        std::string_view::size_type lf = bytes.find('\n');
        if (lf == std::string_view::npos)
            return WriteRaw(bytes);
        if (!WriteRaw(bytes.substr(0, lf)) || !WriteRaw("\r\n"))
            return false;
        bytes.remove_prefix(lf + 1);
    }
    return true;
}

int FileStream::ReadRawByte() {
    if (!file_)
        return -1;
    int c = std::getc(file_);
    return c == EOF ? -1 : c;
}

int FileStream::ReadByte() {
    int c = ReadRawByte();
    if (c != '\r' || !text_)
        return c;
    int next = ReadRawByte();
    if (next == '\n')
        return '\n';
    if (next >= 0)
        std::ungetc(next, file_);
    return c;
}

bool FileStream::Seek(long offset) { return file_ && std::fseek(file_, offset, SEEK_SET) == 0; }

} // namespace platform
