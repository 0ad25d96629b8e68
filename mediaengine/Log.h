// The engine's own log on stderr, filtered by the level TS_SetLogLevel set
// (0 quiet, 1 errors, 2 errors and events). Callable from any thread.
#pragma once

namespace mediaengine {

enum class LogLevel { Quiet = 0, Error = 1, Event = 2 };

void SetLogLevel(LogLevel level);

// printf-style; the line gets a "MediaEngine: " prefix and a newline.
void Log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace mediaengine
