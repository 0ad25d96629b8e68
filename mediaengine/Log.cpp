#include "mediaengine/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace mediaengine {

namespace {
std::atomic<int> g_level{static_cast<int>(LogLevel::Quiet)};
}

void SetLogLevel(LogLevel level) { g_level.store(static_cast<int>(level)); }

void Log(LogLevel level, const char* format, ...) {
  if (static_cast<int>(level) > g_level.load() || level == LogLevel::Quiet) {
    return;
  }
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "MediaEngine: %s\n", line);
}

} // namespace mediaengine
