/*
 * Reads a whole file into memory and walks its RIFF chunks, keeping the first data chunk and the
 * last acceptable PCM format. Sizes in the file are cut to the bytes present before use.
 */
#include "dialer/sound/WaveFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
    // The top byte is widened before the shift, as shifting it in a signed int could overflow.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

} // namespace

std::optional<WaveData> ParseWave(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    WaveData wave;
    bool hasData = false;
    std::size_t at = 12;
    while (bytes.size() - at >= 8) {
        const std::uint8_t* chunk = bytes.data() + at;
        const std::size_t available = bytes.size() - at - 8;
        // A chunk that claims 1000 bytes with 600 left counts as 600.
        const std::size_t size = std::min<std::size_t>(Le32(chunk + 4), available);
        const std::uint8_t* body = chunk + 8;
        // The fields read below reach up to byte 15 of the body, hence the minimum of 16.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && Le16(body) == 1) {
            const int channels = Le16(body + 2);
            const int bits = Le16(body + 14);
            const std::uint32_t rate = Le32(body + 4);
            if (channels >= 1 && channels <= 2 && (bits == 8 || bits == 16) && rate > 0 &&
                rate <= 192000) {
                wave.format = PcmFormat{channels, static_cast<int>(rate), bits};
                wave.hasFormat = true;
            }
        } else if (std::memcmp(chunk, "data", 4) == 0 && !hasData) {
            wave.samples.assign(body, body + size);
            hasData = true;
        }
        // Chunks are padded to an even length: a size of 5 advances 8 + 5 + 1 = 14 bytes. A
        // missing last pad byte would put at beyond the end, where the unsigned subtraction in the
        // loop test would wrap.
        at += 8 + size + (size & 1);
        if (at > bytes.size())
            break;
    }
    if (!hasData)
        return std::nullopt;
    return wave;
}

std::optional<WaveData> ReadWaveFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    return ParseWave(bytes);
}
