#include "mediaengine/Wav.h"

#include <cstring>
#include <fstream>

namespace mediaengine {

namespace {

constexpr size_t kMaxFileBytes = size_t{256} << 20;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (uint32_t{Le16(p + 2)} << 16); }

void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  PutLe16(p, static_cast<uint16_t>(v));
  PutLe16(p + 2, static_cast<uint16_t>(v >> 16));
}

void MakeHeader(uint8_t* h, int rate, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  PutLe32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe32(h + 16, 16);
  PutLe16(h + 20, kFormatPcm);
  PutLe16(h + 22, 1);
  PutLe32(h + 24, static_cast<uint32_t>(rate));
  PutLe32(h + 28, static_cast<uint32_t>(rate) * 2);
  PutLe16(h + 32, 2);
  PutLe16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  PutLe32(h + 40, dataBytes);
}

} // namespace

std::optional<WavAudio> ReadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 12 || static_cast<size_t>(size) > kMaxFileBytes) {
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    return std::nullopt;
  }
  if (std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return std::nullopt;
  }
  int rate = 0;
  size_t channels = 0;
  bool pcm16 = false;
  size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    const uint8_t* chunk = bytes.data() + pos;
    const size_t length = Le32(chunk + 4);
    const size_t body = pos + 8;
    if (length > bytes.size() - body) {
      // A data chunk cut short (a recording that was not closed): take
      // what is there.
      if (std::memcmp(chunk, "data", 4) != 0) {
        return std::nullopt;
      }
    }
    const size_t available = std::min(length, bytes.size() - body);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && available >= 16) {
      const uint16_t format = Le16(chunk + 8);
      channels = Le16(chunk + 10);
      rate = static_cast<int>(Le32(chunk + 12));
      pcm16 = (format == kFormatPcm || format == kFormatExtensible) && Le16(chunk + 22) == 16;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!pcm16 || channels == 0 || rate < 1000 || rate > 192000) {
        return std::nullopt;
      }
      WavAudio audio;
      audio.rate = rate;
      const size_t frameBytes = 2 * channels;
      const size_t frames = available / frameBytes;
      audio.samples.reserve(frames);
      for (size_t i = 0; i < frames; ++i) {
        audio.samples.push_back(static_cast<int16_t>(Le16(bytes.data() + body + i * frameBytes)));
      }
      return audio;
    }
    pos = body + available + (available & 1);
  }
  return std::nullopt;
}

bool WavWriter::Open(const std::string& path, int rate) {
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    return false;
  }
  // A call writes a packet every 60 ms: four seconds of buffer write the
  // disk a few times a minute instead of every few packets.
  std::setvbuf(file_, nullptr, _IOFBF, 64 * 1024);
  rate_ = rate;
  dataBytes_ = 0;
  uint8_t header[44];
  MakeHeader(header, rate_, 0);
  std::fwrite(header, 1, sizeof header, file_);
  return true;
}

void WavWriter::Write(const int16_t* samples, size_t count) {
  if (file_ == nullptr) {
    return;
  }
  std::vector<uint8_t> bytes(count * 2);
  for (size_t i = 0; i < count; ++i) {
    PutLe16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
  }
  if (dataBytes_ <= UINT32_MAX - 44 - bytes.size()) {
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    dataBytes_ += static_cast<uint32_t>(bytes.size());
  }
}

void WavWriter::Close() {
  if (file_ == nullptr) {
    return;
  }
  uint8_t header[44];
  MakeHeader(header, rate_, dataBytes_);
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite(header, 1, sizeof header, file_);
  std::fclose(file_);
  file_ = nullptr;
}

} // namespace mediaengine
