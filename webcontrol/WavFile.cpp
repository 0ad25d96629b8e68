/*
 * Turns an open descriptor into a sample format and a buffer of whole frames. ReadWaveFile checks
 * the 12-byte form header, fixes where the form ends, then has FindChunk walk to 'fmt ' and from
 * there on to 'data'. ParseFormat must accept the format before the data is sized, because the
 * frame size comes from it. Failures give an empty result with a message in error, and
 * ReadWaveFile leaves the descriptor open for its owner.
 */
#include "webcontrol/WavFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::size_t kBasicFormatBytes = 16;

std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Built byte by byte, so neither the machine's byte order nor the alignment of p matters: 44 AC 00
// 00 gives 0xAC44, which is 44100.
std::uint32_t Le32(const std::uint8_t* p) {
    return Le16(p) | (std::uint32_t{Le16(p + 2)} << 16);
}

// Reads exactly `length` bytes at `offset`.
bool ReadAt(int fd, std::uint64_t offset, void* out, std::size_t length) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    // pread may return fewer bytes than asked, so the loop carries on from where it stopped. A
    // result of 0 means the end of the file and counts as failure, since callers need the full
    // length. The descriptor's own file position does not move.
    while (length > 0) {
        const ssize_t n = ::pread(fd, bytes, length, static_cast<off_t>(offset));
        if (n <= 0) {
            return false;
        }
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

struct Chunk {
    char id[4];
    std::uint64_t body = 0; // offset of the first byte after the header
    std::uint32_t size = 0;
};

// The first chunk with `id` between `from` and `end`; every chunk on the
// way must lie inside [from, end).
std::optional<Chunk> FindChunk(int fd, std::uint64_t from, std::uint64_t end, const char* id,
                               std::string& error) {
    std::uint64_t pos = from;
    while (pos + kChunkHeaderBytes <= end) {
        std::uint8_t header[kChunkHeaderBytes];
        if (!ReadAt(fd, pos, header, sizeof header)) {
            error = "cannot read the file";
            return std::nullopt;
        }
        Chunk chunk;
        std::memcpy(chunk.id, header, 4);
        chunk.body = pos + kChunkHeaderBytes;
        chunk.size = Le32(header + 4);
        // The loop condition has put chunk.body at or before end, so this subtraction cannot wrap
        // below zero.
        if (chunk.size > end - chunk.body) {
            error = "a chunk is larger than the file";
            return std::nullopt;
        }
        if (std::memcmp(chunk.id, id, 4) == 0) {
            return chunk;
        }
        // The size field leaves out the pad byte: a body of 5 bytes at offset 20 puts the next
        // header at 26, not 25. For the last chunk pos may pass end by one, which just ends the
        // loop.
        pos = chunk.body + chunk.size + (chunk.size & 1);
    }
    error = std::string("no '") + id + "' chunk";
    return std::nullopt;
}

// The sample type of a format record, or nullopt for one playback lacks.
std::optional<SampleType> SampleTypeOf(std::uint16_t tag, std::uint16_t bits) {
    if (tag == kTagFloat) {
        return bits == 32 ? std::optional(SampleType::Float32) : std::nullopt;
    }
    if (tag != kTagPcm) {
        return std::nullopt;
    }
    switch (bits) {
    case 8:
        return SampleType::UInt8;
    case 16:
        return SampleType::Int16;
    case 24:
        return SampleType::Int24;
    case 32:
        return SampleType::Int32;
    default:
        return std::nullopt;
    }
}

bool ParseFormat(const std::uint8_t* record, std::size_t length, WaveFormat& format,
                 std::string& error) {
    if (length < kBasicFormatBytes) {
        error = "the 'fmt ' chunk is too short";
        return false;
    }
    format.formatTag = Le16(record);
    format.channels = Le16(record + 2);
    format.samplesPerSec = Le32(record + 4);
    format.avgBytesPerSec = Le32(record + 8);
    format.blockAlign = Le16(record + 12);
    format.bitsPerSample = Le16(record + 14);
    std::uint16_t tag = format.formatTag;
    // An extensible format names its real tag in the first two bytes of
    // its sub-format id, after cbSize (2), valid bits (2) and channel mask (4).
    if (tag == kTagExtensible) {
        if (length < kWaveFormatMaxBytes) {
            error = "the extensible format record is cut short";
            return false;
        }
        tag = Le16(record + 24);
    }
    const std::optional<SampleType> type = SampleTypeOf(tag, format.bitsPerSample);
    // A known type means bitsPerSample is 8, 16, 24 or 32. With at least one channel as well,
    // FrameBytes cannot be 0, so ReadWaveFile and CWavePlayer::Render can divide by it.
    if (!type || format.channels == 0 || format.channels > 8 || format.samplesPerSec < 1000 ||
        format.samplesPerSec > 384000) {
        error = "a sample format playback does not support";
        return false;
    }
    format.sampleType = *type;
    return true;
}

} // namespace

// Worked out from channels and bits, not taken from the file's blockAlign: 2 channels of 24 bits
// give 6 bytes.
std::size_t WaveFormat::FrameBytes() const {
    return static_cast<std::size_t>(channels) * (bitsPerSample / 8);
}

int OpenWaveFileDescriptor(const std::string& path, std::string& error) {
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the file";
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "not a regular file";
        return -1;
    }
    return fd;
}

std::optional<WaveSound> ReadWaveFile(int fd, std::string& error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return std::nullopt;
    }
    // This size caps formEnd and with it every chunk, which is why a regular file is required
    // above.
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t riff[12];
    if (fileSize < sizeof riff || !ReadAt(fd, 0, riff, sizeof riff) ||
        std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        error = "not a RIFF 'WAVE' file";
        return std::nullopt;
    }
    // The form ends where its size says, or at the end of the file when
    // it claims more.
    const std::uint64_t formEnd =
        std::min<std::uint64_t>(8 + std::uint64_t{Le32(riff + 4)}, fileSize);

    const std::optional<Chunk> fmt = FindChunk(fd, sizeof riff, formEnd, "fmt ", error);
    if (!fmt) {
        return std::nullopt;
    }
    std::uint8_t record[kWaveFormatMaxBytes] = {};
    const std::size_t recordBytes = std::min<std::size_t>(fmt->size, sizeof record);
    WaveSound sound;
    if (!ReadAt(fd, fmt->body, record, recordBytes) ||
        !ParseFormat(record, recordBytes, sound.format, error)) {
        // A failed ReadAt sets no message, while ParseFormat sets its own, which must not be
        // overwritten.
        if (error.empty()) {
            error = "cannot read the file";
        }
        return std::nullopt;
    }

    // Steps over the chunk by its stated size, not by recordBytes, which may have been cut. The
    // search starts here, so a 'data' chunk ahead of 'fmt ' is not found.
    const std::uint64_t afterFmt = fmt->body + fmt->size + (fmt->size & 1);
    const std::optional<Chunk> data = FindChunk(fd, afterFmt, formEnd, "data", error);
    if (!data) {
        return std::nullopt;
    }
    if (data->size > kWaveDataMaxBytes) {
        error = "the 'data' chunk is too large";
        return std::nullopt;
    }
    const std::size_t frameBytes = sound.format.FrameBytes();
    // Drops an incomplete last frame: 10 bytes of 4-byte frames keep 8. Render counts in whole
    // frames and relies on this.
    sound.data.resize(data->size - data->size % frameBytes);
    if (!sound.data.empty() && !ReadAt(fd, data->body, sound.data.data(), sound.data.size())) {
        error = "cannot read the file";
        return std::nullopt;
    }
    return sound;
}
