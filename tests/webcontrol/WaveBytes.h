// WAV files built byte by byte for the reader and player tests.
#pragma once

#include <cstdint>
#include <string>

namespace wavetest {

inline std::string Le16(std::uint16_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
inline std::string Le32(std::uint32_t v) {
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}

inline std::string Chunk(const std::string& id, const std::string& body) {
    std::string out = id + Le32(static_cast<std::uint32_t>(body.size())) + body;
    if (body.size() % 2 != 0) {
        out += '\0';
    }
    return out;
}

inline std::string Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                       std::uint16_t bits) {
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits);
}

inline std::string Riff(const std::string& chunks) {
    return "RIFF" + Le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

// A 16-bit mono PCM file at 8000 Hz holding `samples` (2 bytes each).
inline std::string Pcm16(const std::string& samples) {
    return Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16)) + Chunk("data", samples));
}

// `frames` distinct 16-bit samples, so that any shift or repeat shows.
inline std::string Ramp(std::size_t frames) {
    std::string out;
    for (std::size_t i = 0; i < frames; ++i) {
        out += Le16(static_cast<std::uint16_t>(i * 7 + 1));
    }
    return out;
}

} // namespace wavetest
