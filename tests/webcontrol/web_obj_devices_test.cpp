// The control's device list and playback through the shared device model,
// with the program's own devices: the file device receives exactly what
// was played, once or looped, and every way of ending a playback ends it.
#include "tests/common/TempFolder.h"
#include "tests/common/WaitUntil.h"
#include "tests/webcontrol/WaveBytes.h"
#include "webcontrol/WebObj.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using platform::AudioDeviceInfo;
using namespace wavetest;

namespace {

// The channel counts are given input first, so Device("Mic", 1, 0) can only record and
// Device("Speakers", 0, 2) can only play.
AudioDeviceInfo Device(std::string name, int in, int out) {
    return {std::move(name), in, out, 48000};
}

// CWebObj over a fixed device list.
CWebObj* MakeObj(std::vector<AudioDeviceInfo> devices) {
    // The list is captured by value and returned unchanged on each call, so an index keeps its
    // meaning as long as the object lives.
    return new CWebObj([devices] { return devices; });
}

// The object is reference counted, so the smart pointer gives back its reference with Release
// instead of calling delete.
struct Released {
    void operator()(CWebObj* obj) const { obj->Release(); }
};
using ObjPtr = std::unique_ptr<CWebObj, Released>;

// The 'data' bytes of a WAV file the file device wrote, once it is closed.
std::string PlayedBytes(const std::string& path) {
    const std::string file = hbtest::ReadBytes(path);
    // The samples start after a 44-byte header. A shorter file gives an empty string, because
    // substr would throw on a start past the end; the comparison in the test then fails normally.
    return file.size() >= 44 ? file.substr(44) : std::string();
}

TEST(WebObjDevices, ListsNamesAndIndexesOfTheSharedModel) {
    const std::string long31(31, 'L');
    ObjPtr obj(MakeObj({Device("Speakers", 0, 2), Device("Mic", 1, 0), Device(long31, 2, 2),
                        Device("Mic", 1, 0)}));
    // No device count can be -7, so this proves that the call wrote its output.
    std::int32_t count = -7;
    obj->GetDeviceCount(&count);
    EXPECT_EQ(count, 4);
    std::string name = "untouched";
    obj->GetDeviceName(1, &name);
    EXPECT_EQ(name, "Mic");
    for (std::int32_t bad : {-1, 4, 1000}) {
        // An index outside 0 to 3 leaves the string as it was, so it is set again before each try.
        name = "untouched";
        obj->GetDeviceName(bad, &name);
        EXPECT_EQ(name, "untouched") << bad;
    }
    // Matching is exact, so letter case and a trailing space both count. "Mic" stands at 1 and 3,
    // and the lower index is returned.
    const struct {
        const char* name;
        std::int32_t index;
    } cases[] = {
        {"Mic", 1}, {"Speakers", 0}, {"mic", -1},         {"Mic ", -1},
        {"", -1},   {nullptr, -1},   {long31.c_str(), 2},
    };
    for (const auto& c : cases) {
        std::int32_t index = 99;
        obj->GetDeviceIndex(c.name, &index);
        EXPECT_EQ(index, c.index) << (c.name ? c.name : "(null)");
    }
    // A name longer than a device name can be never matches, even if its
    // first 31 bytes do.
    std::int32_t index = 99;
    obj->GetDeviceIndex((long31 + "x").c_str(), &index);
    EXPECT_EQ(index, -1);
}

TEST(WebObjDevices, IndexNeedsAnOutputAndAnInputDevice) {
    // "A" stands at index 0 in each list that is not empty, so -1 there comes from the missing
    // direction and not from the name. An empty list behaves differently: the output keeps its 42.
    const struct {
        std::vector<AudioDeviceInfo> devices;
        std::int32_t index;
    } cases[] = {
        {{Device("A", 0, 2), Device("B", 0, 2)}, -1}, // no input device
        {{Device("A", 1, 0), Device("B", 1, 0)}, -1}, // no output device
        {{Device("A", 0, 2), Device("B", 1, 0)}, 0},
        {{}, 42}, // no devices: untouched
    };
    for (const auto& c : cases) {
        ObjPtr obj(MakeObj(c.devices));
        std::int32_t index = 42;
        obj->GetDeviceIndex("A", &index);
        EXPECT_EQ(index, c.index) << c.devices.size();
    }
}

// Gives each test its own folder with a short sound in it, and file devices that record what they
// are sent, so playback can be checked byte by byte without a sound card.
class WebObjPlayback : public ::testing::Test {
  protected:
    // The variable overrides the device index, so a value left in the environment would send the
    // sound away from the files these tests read.
    void SetUp() override {
        ::unsetenv("HB_AUDIO_DEVICE");
        hbtest::WriteBytes(sound_, Pcm16(samples_));
    }
    std::string Out(const char* name) const { return folder_.File(name); }
    std::string FileDevice(const char* name) const { return "file:|" + Out(name); }

    // Must stay declared before sound_, whose initializer asks it for a path; members are
    // initialized in declaration order.
    hbtest::TempFolder folder_;
    const std::string samples_ = Ramp(400); // 50 ms at 8000 Hz
    const std::string sound_ = folder_.File("ring.wav");
};

TEST_F(WebObjPlayback, PlaysOnceIntoTheFileDevice) {
    ObjPtr obj(MakeObj({Device("null:", 0, 2), Device(FileDevice("once.wav"), 0, 2)}));
    obj->PlayWavFile(sound_.c_str(), 1);
    EXPECT_TRUE(obj->Player().IsPlaying());
    // The file device writes the sound as a card plays it: give it the time.
    EXPECT_TRUE(hbtest::WaitUntil(
        [&] { return hbtest::ReadBytes(Out("once.wav")).size() >= 44 + samples_.size(); }));
    // Waits one more length of the sound, so that an unwanted second pass would reach the file and
    // break the comparison below.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // An ended single play stays open until a stop.
    EXPECT_TRUE(obj->Player().IsFileOpen());
    // The stop closes the device's file as well, so the recording is complete when PlayedBytes
    // reads it.
    obj->StopPlayLoop();
    EXPECT_FALSE(obj->Player().IsFileOpen());
    EXPECT_EQ(PlayedBytes(Out("once.wav")), samples_);
    obj->StopPlayLoop(); // a second stop finds nothing to do
    EXPECT_FALSE(obj->Player().IsPlaying());
}

TEST_F(WebObjPlayback, LoopsUntilStoppedByEitherStop) {
    // StopPlayLoop and StopPlay must both end a loop, so each gets a round with a new object.
    for (bool stopLoop : {true, false}) {
        ObjPtr obj(MakeObj({Device(FileDevice("loop.wav"), 0, 2)}));
        obj->PlayWavFileLoop(sound_.c_str(), 0);
        EXPECT_TRUE(hbtest::WaitUntil(
            [&] { return hbtest::ReadBytes(Out("loop.wav")).size() >= 44 + 3 * samples_.size(); }));
        stopLoop ? obj->StopPlayLoop() : obj->StopPlay();
        EXPECT_FALSE(obj->Player().IsPlaying());
        const std::string played = PlayedBytes(Out("loop.wav"));
        ASSERT_GE(played.size(), 3 * samples_.size());
        // Compares pass by pass, with a shorter last block because the stop may fall inside a
        // pass. With 800-byte passes, 2500 played bytes give three full blocks and one of 100.
        for (std::size_t at = 0; at < played.size(); at += samples_.size()) {
            const std::size_t length = std::min(samples_.size(), played.size() - at);
            ASSERT_EQ(played.substr(at, length), samples_.substr(0, length)) << "at byte " << at;
        }
        // 60 ms is longer than one 50 ms pass, so a loop that was still running would have added
        // to the file by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(PlayedBytes(Out("loop.wav")), played) << "nothing plays after the stop";
    }
}

TEST_F(WebObjPlayback, ANewPlaybackAndTheDestructorStopTheRunningOne) {
    ObjPtr obj(MakeObj({Device(FileDevice("a.wav"), 0, 2), Device(FileDevice("b.wav"), 0, 2)}));
    obj->PlayWavFileLoop(sound_.c_str(), 0);
    EXPECT_TRUE(hbtest::WaitUntil(
        [&] { return hbtest::ReadBytes(Out("a.wav")).size() > 44 + samples_.size(); }));
    obj->PlayWavFileLoop(sound_.c_str(), 1);
    // Taken as soon as the second call returns, so the first loop has to be stopped by then.
    // Waiting for the other file to fill gives a leftover loop time to show itself.
    const std::string first = hbtest::ReadBytes(Out("a.wav"));
    EXPECT_TRUE(hbtest::WaitUntil(
        [&] { return hbtest::ReadBytes(Out("b.wav")).size() > 44 + samples_.size(); }));
    EXPECT_EQ(hbtest::ReadBytes(Out("a.wav")), first) << "the first loop went on";
    // Gives up the last reference without any stop call, so the destructor alone has to end the
    // loop.
    obj.reset(); // destroyed while looping
    const std::string second = hbtest::ReadBytes(Out("b.wav"));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(hbtest::ReadBytes(Out("b.wav")), second) << "the loop outlived the object";
}

TEST_F(WebObjPlayback, BadFilesPlayNothingAndABadDeviceKeepsTheFileOpenUntilStop) {
    ObjPtr obj(
        MakeObj({Device(FileDevice("x.wav"), 0, 2), Device("file:|/nonexistent/dir/x.wav", 0, 2)}));
    // The RIFF and WAVE marks are in place but no usable chunk follows, so the refusal comes from
    // reading the content and not from opening the file.
    hbtest::WriteBytes(Out("bad.wav"), "RIFF....WAVEjunk");
    for (const std::string& file :
         {Out("bad.wav"), Out("missing.wav"), std::string("/dev/zero"), std::string()}) {
        obj->PlayWavFile(file.c_str(), 0);
        EXPECT_FALSE(obj->Player().IsFileOpen()) << file;
        EXPECT_FALSE(obj->Player().IsPlaying()) << file;
    }
    obj->PlayWavFile(nullptr, 0);
    EXPECT_FALSE(obj->Player().IsFileOpen());

    // Index 1 is listed but its folder does not exist, 2 is the first index past the list, and
    // 1000 is far beyond it. The sound file is good in each case, so it stays open until the stop
    // although nothing plays.
    for (std::uint32_t device : {1u, 2u, 1000u}) { // cannot be opened; no such device
        obj->PlayWavFile(sound_.c_str(), device);
        EXPECT_FALSE(obj->Player().IsPlaying()) << device;
        EXPECT_TRUE(obj->Player().IsFileOpen()) << device;
        obj->StopPlayLoop();
        EXPECT_FALSE(obj->Player().IsFileOpen()) << device;
    }
}

TEST_F(WebObjPlayback, TheEnvironmentDeviceReplacesTheChosenOne) {
    ::setenv("HB_AUDIO_DEVICE", FileDevice("forced.wav").c_str(), 1);
    // With no devices listed and the default one requested, the sound can reach the file only
    // through the environment variable.
    ObjPtr obj(MakeObj({}));
    obj->PlayWavFile(sound_.c_str(), kDefaultWaveOutDevice);
    EXPECT_TRUE(hbtest::WaitUntil(
        [&] { return hbtest::ReadBytes(Out("forced.wav")).size() >= 44 + samples_.size(); }));
    obj->StopPlayLoop();
    ::unsetenv("HB_AUDIO_DEVICE");
    EXPECT_EQ(PlayedBytes(Out("forced.wav")), samples_);
}

} // namespace
