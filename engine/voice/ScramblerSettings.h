// The keys and position addends of the media payload scrambler. They are
// settings so that an installation can match its provider's media side; the
// defaults below are the values both ends use unless told otherwise.
#pragma once

#include "engine/voice/PayloadScrambler.h"

#include <array>
#include <cstdint>
#include <string>

namespace engine {

inline constexpr char kDefaultRtpKeyText[] = "Hv7bRtpK3q9ZmW2x";
inline constexpr char kDefaultRtcpKeyText[] = "Hv7bRtcP5t1YnQ8c";
inline constexpr std::array<std::uint32_t, 4> kDefaultScrambleAddends = {0x9E3779B9u, 0x7F4A7C15u,
                                                                         0x6A09E667u, 0xBB67AE85u};

struct ScramblerSettings {
    std::string rtpKey = kDefaultRtpKeyText;   // 16 bytes
    std::string rtcpKey = kDefaultRtcpKeyText; // 16 bytes
    std::array<std::uint32_t, 4> addends = kDefaultScrambleAddends;
};

// The two keys the payload hooks use.
struct ScramblerKeys {
    ScrambleKey rtp;
    ScrambleKey rtcp;
};

// The installation's values, from the settings store, key
// HKEY_CURRENT_USER\Software\DEZO\DEZO: "MediaRtpKey" and "MediaRtcpKey", each 16 single-byte
// characters (a string of ASCII characters, or 16 binary bytes), and
// "MediaAddend0" to "MediaAddend3" (dwords). A value that is missing or not
// of that form leaves its default in place.
ScramblerSettings ReadScramblerSettings();

// Builds both keys; a key text that is not 16 bytes long is not usable and
// its default takes its place.
ScramblerKeys MakeScramblerKeys(const ScramblerSettings& settings);

} // namespace engine
