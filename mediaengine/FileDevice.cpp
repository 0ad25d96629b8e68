// The library's own devices: "null:" and "file:<mic.wav>|<speaker.wav>".
#include "mediaengine/AudioDevice.h"
#include "mediaengine/Resampler.h"
#include "mediaengine/Wav.h"

#include <algorithm>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace mediaengine {

namespace {

constexpr std::string_view kNull = "null:";
constexpr std::string_view kFile = "file:";

struct FilePaths {
  std::string mic;
  std::string speaker;
};

// The name must start with the file prefix. file:a.wav|b.wav gives both paths, file:a.wav leaves
// the speaker empty and file:|b.wav the microphone. The first bar splits, so a microphone path
// cannot contain one.
FilePaths SplitFileName(const std::string& name) {
  const std::string rest = name.substr(kFile.size());
  const size_t bar = rest.find('|');
  if (bar == std::string::npos) {
    return {rest, ""};
  }
  return {rest.substr(0, bar), rest.substr(bar + 1)};
}

class SilentSource final : public AudioSource {
 public:
  void Capture(std::span<int16_t> frame) override { std::fill(frame.begin(), frame.end(), 0); }
};

class DiscardingSink final : public AudioSink {
 public:
  void Play(std::span<const int16_t>) override {}
};

class WavSource final : public AudioSource {
 public:
  explicit WavSource(std::vector<int16_t> samples) : samples_(std::move(samples)) {}
  void Capture(std::span<int16_t> frame) override {
    // pos_ never passes the end, so the subtraction cannot wrap. With 100 samples left and a frame
    // of 160, 100 are copied and 60 zeros follow; later calls give silence, as the file is not
    // looped.
    const size_t take = std::min(frame.size(), samples_.size() - pos_);
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(pos_), take, frame.begin());
    std::fill(frame.begin() + static_cast<std::ptrdiff_t>(take), frame.end(), 0);
    pos_ += take;
  }

 private:
  std::vector<int16_t> samples_;
  size_t pos_ = 0;
};

class WavSink final : public AudioSink {
 public:
  // The recording holds the far party's voice, so it is private to the user:
  // a new file is made 0600, and a regular file left by an earlier run is
  // narrowed to 0600 before it is written again.
  bool Open(const std::string& path, int rate) {
    // The mode given here applies only when the file is created, so an existing one needs the
    // fchmod below. O_NOCTTY keeps a terminal path from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      return false;
    }
    struct stat st {};
    // A device such as /dev/null passes with its mode unchanged, since other users share it. If
    // the mode cannot be checked or set, the writer is not opened.
    const bool isPrivate =
        ::fstat(fd, &st) == 0 && (!S_ISREG(st.st_mode) || ::fchmod(fd, 0600) == 0);
    ::close(fd);
    return isPrivate && writer_.Open(path, rate);
  }
  void Play(std::span<const int16_t> frame) override { writer_.Write(frame.data(), frame.size()); }

 private:
  WavWriter writer_;
};

} // namespace

bool IsLibraryDeviceName(const std::string& name) {
  // The null name must match exactly, while the file name is only a prefix.
  return name == kNull || name.starts_with(kFile);
}

std::unique_ptr<AudioSource> OpenLibrarySource(const std::string& name, int rate, std::string& error) {
  if (name == kNull) {
    return std::make_unique<SilentSource>();
  }
  const FilePaths paths = SplitFileName(name);
  // An empty microphone part is not an error: file:|out.wav captures silence and only records.
  if (paths.mic.empty()) {
    return std::make_unique<SilentSource>();
  }
  std::optional<WavAudio> wav = ReadWav(paths.mic);
  if (!wav) {
    error = "cannot read the microphone file " + paths.mic;
    return nullptr;
  }
  if (wav->rate == rate) {
    return std::make_unique<WavSource>(std::move(wav->samples));
  }
  std::vector<int16_t> resampled;
  // The whole file is converted up front, so Capture only has to copy.
  Resampler(wav->rate, rate).Process(wav->samples, resampled);
  return std::make_unique<WavSource>(std::move(resampled));
}

std::unique_ptr<AudioSink> OpenLibrarySink(const std::string& name, int rate, std::string& error) {
  if (name == kNull) {
    return std::make_unique<DiscardingSink>();
  }
  const FilePaths paths = SplitFileName(name);
  // Likewise, file:in.wav names no speaker file and playback is dropped.
  if (paths.speaker.empty()) {
    return std::make_unique<DiscardingSink>();
  }
  auto sink = std::make_unique<WavSink>();
  if (!sink->Open(paths.speaker, rate)) {
    error = "cannot write the speaker file " + paths.speaker;
    return nullptr;
  }
  return sink;
}

} // namespace mediaengine
