// Reading a WAV file for playback: the RIFF 'WAVE' form, its 'fmt ' chunk
// and, after it, its 'data' chunk (odd-sized chunks are padded to an even
// size). Every chunk size is checked against the file before anything is
// read or allocated; a file whose chunks claim more than it holds is
// refused, never read past its end. Only regular files are opened (a FIFO
// or a device would hold the caller). Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The sample formats playback supports.
enum class SampleType { UInt8, Int16, Int24, Int32, Float32 };

struct WaveFormat {
    // The format record as the file gives it (cut to kWaveFormatMaxBytes).
    std::uint16_t formatTag = 1; // PCM
    std::uint16_t channels = 1;
    std::uint32_t samplesPerSec = 8000;
    std::uint32_t avgBytesPerSec = 16000;
    std::uint16_t blockAlign = 2;
    std::uint16_t bitsPerSample = 16;
    // What the record means for playback.
    SampleType sampleType = SampleType::Int16;
    std::size_t FrameBytes() const;
};

// The format record (18 bytes) and the room for an extended format's 22
// extra bytes; a longer 'fmt ' chunk is cut to this.
inline constexpr std::size_t kWaveFormatMaxBytes = 18 + 22;
// Larger 'data' chunks are refused: a ring or a test sound is far smaller.
inline constexpr std::uint32_t kWaveDataMaxBytes = 64u << 20;

struct WaveSound {
    WaveFormat format;
    std::vector<std::uint8_t> data; // whole frames
};

// The file's sound, or nullopt with `error` set. A 'data' chunk of 0
// bytes gives a sound without data.
std::optional<WaveSound> ReadWaveFile(int fd, std::string& error);

// Opens a regular file for ReadWaveFile without waiting on it; -1 with
// `error` set otherwise. The caller closes it.
int OpenWaveFileDescriptor(const std::string& path, std::string& error);
