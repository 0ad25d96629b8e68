// The voice-channel failure log: voice.log in the per-user data folder. It
// holds the last failure only (each write replaces the file). Created 0600;
// a symbolic link in its place is refused, not followed.
#pragma once

#include <string>
#include <string_view>

namespace engine {

inline constexpr char kVoiceFailureLogName[] = "voice.log";

// Path of the log, or "" when the data folder is not available.
std::string VoiceFailureLogPath();

// Replaces the log's content with `text`. False when it cannot be written.
bool WriteVoiceFailureLog(std::string_view text);

} // namespace engine
