// WAV files for the file device: reading 16-bit PCM (first channel) and
// writing 16-bit mono PCM as it is played.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace mediaengine {

struct WavAudio {
  int rate = 0;
  std::vector<int16_t> samples;
};

// Null when the file cannot be read, is not RIFF/WAVE 16-bit PCM, or is
// larger than 256 MiB.
std::optional<WavAudio> ReadWav(const std::string& path);

// Writes the header when opened, the samples as they come, and the sizes
// when closed (or destroyed).
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter() { Close(); }
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool Open(const std::string& path, int rate);
  void Write(const int16_t* samples, size_t count);
  void Close();

 private:
  std::FILE* file_ = nullptr;
  uint32_t dataBytes_ = 0;
  int rate_ = 0;
};

} // namespace mediaengine
