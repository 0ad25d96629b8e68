// A buffered file stream opened with a C-runtime mode text ("r", "wb",
// "a+t", ...). The stored file formats were written by a runtime with a
// text mode, and the readers of those files expect its bytes, so a stream
// opened without "b" behaves the same way here:
//   - writing: every LF byte is written as CR LF (a record ending in CR LF
//     is stored as CR CR LF);
//   - reading: CR LF reads as a single LF.
// Files the stream creates are private to the user (mode 0600), because
// several of them hold scrambled credentials.
//
// One object belongs to one thread at a time; it is not copyable.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

class FileStream {
public:
    FileStream() = default;
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Mode: "r", "w" or "a", then any of "+", and one of "b" or "t".
    // Returns false with errno set when the file cannot be opened, and with
    // errno EINVAL for a mode text it does not understand. An open stream is
    // closed first.
    bool Open(const std::string& path, std::string_view mode);

    // Flushes and closes; false when buffered data could not be written.
    bool Close();

    bool IsOpen() const { return file_ != nullptr; }
    bool IsTextMode() const { return text_; }

    // Writes the bytes, translating LF in text mode. False on a write error.
    bool Write(std::string_view bytes);
    // Writes the bytes unchanged whatever the mode (byte-order marks, and
    // encodings whose line ends are not single bytes).
    bool WriteRaw(std::string_view bytes);

    // The next byte (0-255), or -1 at the end of the file or on an error.
    // In text mode CR LF comes back as LF.
    int ReadByte();
    // The next byte without any translation, or -1.
    int ReadRawByte();

    // Moves to the given offset from the start of the file.
    bool Seek(long offset);

private:
    std::FILE* file_ = nullptr;
    bool text_ = false;
};

} // namespace platform
