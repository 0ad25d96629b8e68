// Reading WAV files for playback: good files of each supported kind, and
// a table of malformed ones that must be refused without reading past
// their end or allocating what their headers claim.
#include "tests/common/TempFolder.h"
#include "tests/webcontrol/WaveBytes.h"
#include "webcontrol/WavFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace wavetest;

namespace {

// Passes the bytes through a real file so that opening and reading are both exercised. Whichever
// step fails leaves its reason in error, and the result is then empty.
std::optional<WaveSound> ReadBytes(const std::string& bytes, std::string& error) {
    hbtest::TempFolder folder;
    const std::string path = folder.File("t.wav");
    hbtest::WriteBytes(path, bytes);
    const int fd = OpenWaveFileDescriptor(path, error);
    if (fd < 0) {
        return std::nullopt;
    }
    // ReadWaveFile leaves the descriptor open, so it is closed here whether or not the read
    // succeeded.
    std::optional<WaveSound> sound = ReadWaveFile(fd, error);
    ::close(fd);
    return sound;
}

TEST(WavFile, ReadsTheFormatsItPlays) {
    const std::string samples = Ramp(6); // 12 bytes
    // After the 16-byte record come the extension size 22, 16 valid bits, the channel mask and a
    // 16-byte sub-format. Only the leading 1 of that sub-format says PCM; the other 14 bytes are
    // filler, so the reader has to decide by the first two bytes.
    const std::string extensiblePcm = Fmt(0xFFFE, 2, 44100, 16) + Le16(22) + Le16(16) + Le32(3) +
                                      Le16(1) + std::string(14, '\x01');
    // dataBytes counts whole frames only. In the 24-bit stereo case a frame is 6 bytes, so 15
    // bytes hold two frames and 12 bytes are kept. The oversized RIFF length is accepted because
    // the chunks themselves fit in the file.
    const struct {
        const char* what;
        std::string file;
        SampleType type;
        std::uint16_t channels;
        std::uint32_t rate;
        std::size_t dataBytes;
    } cases[] = {
        {"plain 16-byte 'fmt '", Pcm16(samples), SampleType::Int16, 1, 8000, 12},
        {"8-bit", Riff(Chunk("fmt ", Fmt(1, 1, 11025, 8)) + Chunk("data", "abcde")),
         SampleType::UInt8, 1, 11025, 5},
        {"24-bit stereo, half a frame at the end dropped",
         Riff(Chunk("fmt ", Fmt(1, 2, 48000, 24)) + Chunk("data", std::string(15, 'x'))),
         SampleType::Int24, 2, 48000, 12},
        {"float", Riff(Chunk("fmt ", Fmt(3, 1, 16000, 32)) + Chunk("data", std::string(8, 'x'))),
         SampleType::Float32, 1, 16000, 8},
        {"extensible PCM", Riff(Chunk("fmt ", extensiblePcm) + Chunk("data", samples)),
         SampleType::Int16, 2, 44100, 12},
        {"over-long 'fmt ' is cut",
         Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16) + std::string(60, '\x7F')) +
              Chunk("data", samples)),
         SampleType::Int16, 1, 8000, 12},
        {"odd chunk before 'data' is padded",
         Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16)) + Chunk("LIST", "abc") + Chunk("data", samples)),
         SampleType::Int16, 1, 8000, 12},
        {"RIFF size larger than the file", "RIFF" + Le32(0xFFFFFFF0) + Pcm16(samples).substr(8),
         SampleType::Int16, 1, 8000, 12},
        {"empty 'data'", Pcm16(""), SampleType::Int16, 1, 8000, 0},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::optional<WaveSound> sound = ReadBytes(c.file, error);
        // This has to be an ASSERT, since the lines below dereference the result.
        ASSERT_TRUE(sound) << c.what << ": " << error;
        EXPECT_EQ(sound->format.sampleType, c.type) << c.what;
        EXPECT_EQ(sound->format.channels, c.channels) << c.what;
        EXPECT_EQ(sound->format.samplesPerSec, c.rate) << c.what;
        EXPECT_EQ(sound->data.size(), c.dataBytes) << c.what;
    }
    std::string error;
    // The table checks sizes only; this compares the samples themselves, byte for byte.
    EXPECT_EQ(ReadBytes(Pcm16(samples), error)->data,
              std::vector<std::uint8_t>(samples.begin(), samples.end()));
}

TEST(WavFile, RefusesMalformedFiles) {
    const std::string fmt = Chunk("fmt ", Fmt(1, 1, 8000, 16));
    const std::string data = Chunk("data", Ramp(4));
    // Each entry breaks one thing and keeps the rest plausible. Ramp(4) is 8 bytes, so a claimed
    // length of 9 is the smallest overrun, and the cut extensible record announces 22 further
    // bytes that do not follow.
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"empty file", ""},
        {"not RIFF", "RIFX" + Pcm16(Ramp(4)).substr(4)},
        {"not WAVE", "RIFF" + Le32(40) + "AVI " + fmt + data},
        {"cut inside the RIFF header", "RIFF" + Le32(4)},
        {"no 'fmt '", Riff(data)},
        {"no 'data'", Riff(fmt)},
        {"'data' before 'fmt '", Riff(data + fmt)},
        {"'data' larger than the file", Riff(fmt + "data" + Le32(0xFFFFFFF0) + Ramp(4))},
        {"'data' one byte past the end", Riff(fmt + "data" + Le32(9) + Ramp(4))},
        {"'fmt ' larger than the file", Riff("fmt " + Le32(0x7FFFFFFF) + Fmt(1, 1, 8000, 16))},
        {"chunk header cut short", Riff(fmt + "da")},
        {"'fmt ' shorter than the format record",
         Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16).substr(0, 14)) + data)},
        {"compressed format", Riff(Chunk("fmt ", Fmt(2, 1, 8000, 4)) + data)},
        {"12-bit samples", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 12)) + data)},
        {"no channels", Riff(Chunk("fmt ", Fmt(1, 0, 8000, 16)) + data)},
        {"rate 0", Riff(Chunk("fmt ", Fmt(1, 1, 0, 16)) + data)},
        {"extensible record cut short",
         Riff(Chunk("fmt ", Fmt(0xFFFE, 1, 8000, 16) + Le16(22)) + data)},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ReadBytes(c.file, error)) << c.what;
        // The string is new in each round, so any text in it comes from this refusal.
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// The claimed length fits the file here, unlike in the table above, so the size limit is the only
// ground left for refusing it.
TEST(WavFile, RefusesDataLargerThanTheLimitBeforeReadingIt) {
    hbtest::TempFolder folder;
    const std::string path = folder.File("big.wav");
    // A sparse file that really holds the claimed bytes.
    hbtest::WriteBytes(path, "RIFF" + Le32(0xFFFFFFF0) + "WAVE" +
                                 Chunk("fmt ", Fmt(1, 1, 8000, 16)) + "data" +
                                 Le32(kWaveDataMaxBytes + 2));
    // Growing the file with truncate leaves a hole that reads as zeros without being written. 44
    // is the 12-byte RIFF header, the 24-byte format chunk and the 8-byte 'data' header; the 2 is
    // one 16-bit mono sample above the limit.
    ASSERT_EQ(::truncate(path.c_str(), 44 + kWaveDataMaxBytes + 2), 0);
    std::string error;
    const int fd = OpenWaveFileDescriptor(path, error);
    // Opening does not look at the claimed size, so the refusal has to come from ReadWaveFile.
    ASSERT_GE(fd, 0) << error;
    EXPECT_FALSE(ReadWaveFile(fd, error));
    ::close(fd);
}

TEST(WavFile, OpensOnlyRegularFiles) {
    hbtest::TempFolder folder;
    const std::string fifo = folder.File("fifo.wav");
    // A plain blocking open for reading would wait on this FIFO until a writer came, which would
    // hang the test. Its name ends in .wav, so the name cannot give it away.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path :
         {fifo, std::string("/dev/zero"), folder.Path().string(), folder.File("missing.wav")}) {
        // A device, a folder and a missing file must each fail with a reason, just as the FIFO
        // does.
        std::string error;
        EXPECT_LT(OpenWaveFileDescriptor(path, error), 0) << path; // and does not wait on the FIFO
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
