// The shared device model: names cut to 31 bytes at a character boundary,
// so that a stored name finds its device again; lookup by exact name and
// direction; reading the devices leaves the error output to the program.
#include "platform/AudioDevices.h"

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define HB_LEAK_CHECKED 1
#endif
#endif

namespace platform {
namespace {

TEST(AudioDevices, NamesAreCutToWholeCharacters) {
  struct Case {
    std::string name;
    std::string cut;
  };
  const std::string thirty(30, 'a');
  const std::vector<Case> cases = {
      {"pulse", "pulse"},
      {std::string(31, 'x'), std::string(31, 'x')},
      {std::string(40, 'x'), std::string(31, 'x')},
      {thirty + "\xC3\xA9", thirty},               // a 2-byte letter across the limit
      {thirty + "b\xC3\xA9", thirty + "b"},        // ends exactly at the limit
      {"HDA Intel PCH: ALC3246 Analog (hw:0,0)", "HDA Intel PCH: ALC3246 Analog ("},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CutAudioDeviceName(c.name), c.cut) << c.name;
    EXPECT_EQ(CutAudioDeviceName(CutAudioDeviceName(c.name)), c.cut) << "cutting again changes nothing";
  }
}

TEST(AudioDevices, FindsTheFirstExactNameThatCanDoTheDirection) {
  const std::vector<AudioDeviceInfo> devices = {
      {"mic only", 1, 0, 48000}, {"both", 2, 2, 48000}, {"speaker", 0, 2, 44100}, {"both", 1, 1, 8000}};
  EXPECT_EQ(FindAudioDevice(devices, "both", true), 1);
  EXPECT_EQ(FindAudioDevice(devices, "both", false), 1);
  EXPECT_EQ(FindAudioDevice(devices, "mic only", false), -1);
  EXPECT_EQ(FindAudioDevice(devices, "speaker", false), 2);
  EXPECT_EQ(FindAudioDevice(devices, "Speaker", false), -1) << "letter case counts";
  EXPECT_EQ(FindAudioDevice(devices, std::string(32, 'b'), true), -1);
}

TEST(AudioDevices, ReadingTheDevicesPrintsNothingOfTheSoundLibraries) {
    // Each reading probes every card and plug-in again; on a machine without
    // sound ALSA and JACK would complain about each.
#ifdef HB_LEAK_CHECKED
    // ALSA's plug-ins load libavcodec and the codec libraries behind it, which
    // keep what they allocate until ALSA unloads them again; by then the leak
    // check can no longer name them. Their allocations are not ours to check.
    __lsan::ScopedDisabler soundLibrariesOwnTheirMemory;
#endif
    testing::internal::CaptureStderr();
    RefreshAudioDevices();
    RefreshAudioDevices();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
}

} // namespace
} // namespace platform
