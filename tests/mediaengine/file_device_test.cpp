// The "file:" device's speaker recording holds the far party's voice: it is
// private to the user whatever the umask, also when an earlier run left it
// readable.
#include "tests/mediaengine/support/TestSupport.h"

#include "mediaengine/AudioDevice.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace mediaengine::test {
namespace {

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(FileDevice, SpeakerRecordingIsPrivate) {
  TempFolder tmp;
  const mode_t oldMask = ::umask(022);
  const std::string fresh = tmp.Path("fresh.wav");
  const std::string left = tmp.Path("left.wav");
  std::ofstream(left) << "from an earlier run";
  ASSERT_EQ(::chmod(left.c_str(), 0644), 0);
  for (const std::string& path : {fresh, left}) {
    std::string error;
    std::unique_ptr<AudioSink> sink = OpenLibrarySink("file:|" + path, 8000, error);
    ASSERT_NE(sink, nullptr) << error;
    const int16_t frame[160] = {};
    sink->Play(frame);
    sink.reset();
    EXPECT_EQ(ModeOf(path), 0600u) << path;
    EXPECT_TRUE(ReadWav(path).has_value()) << path;
  }
  ::umask(oldMask);
}

}  // namespace
}  // namespace mediaengine::test
