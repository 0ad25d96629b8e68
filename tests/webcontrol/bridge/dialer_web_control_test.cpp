// The main window's control: made by class id through the settings store,
// with the fixed failure text when it is not registered; its ring loop
// plays on the device the window names (-1: the default output).
#include "dialer/popups/WebControl.h"
#include "platform/ComRegistration.h"
#include "platform/MachineClasses.h"
#include "tests/common/TempFolder.h"
#include "tests/common/WaitUntil.h"
#include "tests/webcontrol/WaveBytes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace {

TEST(DialerWebControl, MadeByClassIdOrTheFailureText) {
    hbtest::TempFolder folder;
    ::setenv("XDG_CONFIG_HOME", folder.Path().c_str(), 1);
    platform::SetMachineClassesFilesForTesting({folder.File("no-classes.reg")});
    std::string failure;
    EXPECT_EQ(CWebControl::Create(failure), nullptr);
    EXPECT_EQ(failure, "Failed to get system resource.");

    char library[PATH_MAX];
    ASSERT_NE(::realpath(ZEMO_LIBRARY, library), nullptr);
    std::string error;
    ASSERT_EQ(platform::RunServerRegistration(library, false, error), platform::S_OK) << error;
    failure.clear();
    std::unique_ptr<CWebControl> control = CWebControl::Create(failure);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(failure.empty());

    const std::string ring = folder.File("ring.wav");
    const std::string samples = wavetest::Ramp(800);
    hbtest::WriteBytes(ring, wavetest::Pcm16(samples));
    const std::string out = folder.File("out.wav");
    ::setenv("HB_AUDIO_DEVICE", ("file:|" + out).c_str(), 1);
    control->PlayWavFileLoop(QString::fromStdString(ring), -1);
    hbtest::WaitUntil([&] { return hbtest::ReadBytes(out).size() >= 44 + 2 * samples.size(); });
    control->StopPlayLoop();
    ::unsetenv("HB_AUDIO_DEVICE");
    const std::string played = hbtest::ReadBytes(out);
    ASSERT_GE(played.size(), 44 + 2 * samples.size());
    EXPECT_EQ(played.substr(44, samples.size()), samples);
    EXPECT_EQ(played.substr(44 + samples.size(), samples.size()), samples);
    control.reset();
    ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
