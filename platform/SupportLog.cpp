#include "platform/SupportLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace platform {

void SupportLog(const char* format, ...) {
    char line[600];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    size_t used = std::strftime(line, sizeof line, "Halvix_Brio %Y-%m-%d %H:%M:%S UTC: ", &utc);
    std::va_list args;
    va_start(args, format);
    const int wanted = std::vsnprintf(line + used, sizeof line - used - 1, format, args);
    va_end(args);
    const size_t start = used;
    if (wanted > 0)
        used += std::min(static_cast<size_t>(wanted), sizeof line - used - 2);
    // Texts from outside (a box's, a provider's) stay on their one line.
    std::replace_if(
        line + start, line + used, [](char c) { return c >= 0 && c < ' '; }, ' ');
    line[used++] = '\n';
    // One write: a line is never split by another thread's.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, used);
}

} // namespace platform
