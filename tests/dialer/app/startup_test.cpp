// Start-up: the switch scan, the application id entries, the second
// instance's box, the windowless start and the E101 box; the built program
// on a fresh profile.
#include "dialer/app/AppRegistration.h"
#include "dialer/app/DialerApp.h"
#include "dialer/app/StartupSwitches.h"
#include "platform/SettingsStore.h"
#include "platform/gui/GuiMessageBox.h"
#include "tests/common/LibraryMapped.h"
#include "tests/common/QtTestApp.h"
#include "tests/common/TempFolder.h"
#include "tests/common/TetheredChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

// Runs the application object's start-up inside the test process, and once the built program as a
// child, and judges it by what is left behind: boxes, counters, settings entries. The StartupTest
// fixture points the XDG folders at a temporary folder, sends message boxes to RecordBox and lets
// Start put counters in place of networking and the main window before it calls InitInstance.
// RecordBox is a free function, so its list is a static shared by the tests and has to be cleared
// before each one. The two switch scans are plain tables and need no fixture.
struct Box {
    std::string text, caption;
    unsigned flags;
};
// Hands out the one list by reference, so the recorder, SetUp and the tests work on the same
// boxes.
std::vector<Box>& Boxes() {
    static std::vector<Box> boxes;
    return boxes;
}
// Keeps the box's arguments and answers 1 at once, so a start-up step that shows a box goes on
// without a user.
int RecordBox(QWidget*, const QString& text, const QString& caption, unsigned flags) {
    Boxes().push_back({text.toStdString(), caption.toStdString(), flags});
    return 1;
}

// The text of a file, "" when it cannot be read.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open gives a begin iterator equal to the end one, so the result is
    // simply empty.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A user who never registered anything starts the program from its build
// folder: the control is found through the build's machine-wide classes
// file, so its library is mapped and no "Failed to get system resource."
// box appears (every error box is a line on the error output).
TEST(FirstStart, AFreshProfileStartsTheBuiltProgramWithTheControlAndNoBox) {
    hbtest::TempFolder home;
    const std::string errors = home.File("stderr.txt");
    // O_CLOEXEC on both descriptors keeps them from staying open under these numbers in an
    // executed program.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int errorFile = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(quiet, 0);
    ASSERT_GE(errorFile, 0);
    // The variables go through env, so they hold for the child alone and this process's
    // environment stays as it is. env replaces itself with the program and keeps its process id,
    // so the pid polled below is the dialer's.
    const pid_t pid = hbtest::SpawnTethered(
        {"env", "XDG_CONFIG_HOME=" + home.File("config"), "XDG_DATA_HOME=" + home.File("data"),
         "XDG_RUNTIME_DIR=" + home.Path().string(), "QT_QPA_PLATFORM=offscreen", DIALER_PROGRAM},
        {.output = quiet, .error = errorFile});
    ::close(quiet);
    ::close(errorFile);
    ASSERT_GT(pid, 0);

    bool mapped = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Looks about every 50 ms, for 30 seconds at most, and leaves early once the library is
    // mapped. The steady clock keeps the limit right when the wall clock is changed.
    while (!mapped && std::chrono::steady_clock::now() < deadline) {
        mapped = hbtest::LibraryMapped("/libzemo.so", pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The child has been killed and reaped by now, so it writes nothing more to the error file.
    // Both checks are EXPECTs: a failure of the first still lets the second print what the program
    // said.
    EXPECT_TRUE(mapped) << "the control's library was never loaded";
    EXPECT_EQ(ReadText(errors).find("Failed to get system resource."), std::string::npos)
        << ReadText(errors);
}

TEST(StartupSwitches, ScanTable) {
    // The text after a dash or slash has to be the whole switch up to the end of the line, in any
    // letter case. In "/opt/a-RegServer/prog" the switch is followed by "/prog", so nothing is
    // found, while the dash in "/opt/a-b/prog" does not hide the real switch behind it.
    const struct {
        const char* line;
        RegistrationSwitch expected;
    } cases[] = {
        {"prog -RegServer", RegistrationSwitch::Register},
        {"prog /regserver", RegistrationSwitch::Register},
        {"prog -UNREGSERVER", RegistrationSwitch::Unregister},
        {"prog /UnregServer", RegistrationSwitch::Unregister},
        {"prog -RegServer ", RegistrationSwitch::None}, // trailing blank
        {"prog -RegServer x", RegistrationSwitch::None},
        {"/opt/a-b/prog -RegServer", RegistrationSwitch::Register},
        {"/opt/a-RegServer/prog", RegistrationSwitch::None},
        {"prog x-RegServer", RegistrationSwitch::Register}, // any dash counts
        {"prog RegServer", RegistrationSwitch::None},
        {"prog --RegServer", RegistrationSwitch::Register},
        {"prog", RegistrationSwitch::None},
        {"", RegistrationSwitch::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ScanRegistrationSwitch(QString::fromLatin1(c.line)), c.expected);
    }
    // Joining must keep the blank inside the last argument, because that blank is what turns the
    // switch into None in the table above.
    EXPECT_EQ(JoinCommandLine({QStringLiteral("/opt/a-b/prog"), QStringLiteral("-RegServer ")}),
              QStringLiteral("/opt/a-b/prog -RegServer "));
}

TEST(StartupSwitches, AutomationFlags) {
    // Unlike the registration scan this one takes the arguments apart: a flag must be a whole
    // argument, so "-Embedding2" fails, and the program's own path does not count even when it
    // ends in "-Embedding".
    const struct {
        QStringList args;
        bool expected;
    } cases[] = {
        {{"prog", "-Embedding"}, true},   {{"prog", "/automation"}, true},
        {{"prog", "-EMBEDDING"}, true},   {{"prog", "Embedding"}, false},
        {{"prog", "-Embedding2"}, false}, {{"/x/-Embedding"}, false},
        {{"prog", "-"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(HasAutomationFlag(c.args), c.expected);
    }
}

// Private config and runtime folders, a recorded box and a counted window.
class StartupTest : public ::testing::Test {
  protected:
    // The test framework makes a new fixture object for each test, so the folder is fresh and both
    // counters start at zero.
    hbtest::TempFolder folder;
    int windows = 0;
    int networking = 0;

    void SetUp() override {
        TestApp();
        setenv("XDG_CONFIG_HOME", folder.File("config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
        // The list is static and outlives a test, so boxes of an earlier one would spoil the
        // counts.
        Boxes().clear();
        platform::gui::SetMessageBoxRecorderForTesting(&RecordBox);
    }
    void TearDown() override { platform::gui::SetMessageBoxRecorderForTesting(nullptr); }

    // Installs the two replacements before InitInstance, which may call them. They capture the
    // fixture, so app must not outlive it; netOk false plays a network that cannot be started.
    CDialerApp::Outcome Start(CDialerApp& app, const QStringList& args, bool netOk = true) {
        app.StartNetworking = [this, netOk] {
            ++networking;
            return netOk;
        };
        app.RunMainWindow = [this](CUserProfile&) { ++windows; };
        return app.InitInstance(args);
    }
    // Tells whether the application id entries exist. There are two, one under the GUID and one
    // under the program's file name, which refers back to the GUID; they must be present or absent
    // together and hold the expected texts.
    static bool Registered() {
        auto& store = platform::SettingsStore::Instance();
        const auto name =
            store.GetValue(platform::Hive::ClassesRoot, std::string("AppID\\") + kAppIdGuid, "");
        const auto exe =
            store.GetValue(platform::Hive::ClassesRoot, "AppID\\Halvix_Brio.EXE", "AppID");
        EXPECT_EQ(name.has_value(), exe.has_value());
        if (name) {
            EXPECT_EQ(*name, platform::SettingValue::String(u"Halvix_Brio"));
        }
        if (exe) {
            EXPECT_EQ(*exe,
                      platform::SettingValue::String(u"{252A1A2D-6F89-4927-A2EE-623C1F78806D}"));
        }
        return name.has_value();
    }
};

TEST_F(StartupTest, RegisterAndUnregisterEndWithoutWindowOrBox) {
    {
        // Each application object has its own scope, so the first is gone before the second starts
        // and cannot count as a running instance.
        CDialerApp app;
        EXPECT_EQ(Start(app, {"/opt/a-b/prog", "-RegServer"}), CDialerApp::Outcome::End);
        EXPECT_FALSE(app.ComStarted());
    }
    EXPECT_TRUE(Registered());
    {
        CDialerApp app;
        EXPECT_EQ(Start(app, {"prog", "/unregserver"}), CDialerApp::Outcome::End);
    }
    EXPECT_FALSE(Registered());
    // Unregistering takes away the two entries but leaves their parent key.
    EXPECT_TRUE(
        platform::SettingsStore::Instance().KeyExists(platform::Hive::ClassesRoot, "AppID"));
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(networking, 0);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(StartupTest, SecondInstanceShowsTheBoxFirstAndChangesNothing) {
    // Taking the lock by its name is enough to play the first instance. It is held until the end
    // of the test.
    platform::SingleInstanceLock first(CDialerApp::InstanceName());
    ASSERT_EQ(first.Acquire(), platform::SingleInstanceLock::Result::Acquired);
    CDialerApp app;
    // The registration switch is passed on purpose: that nothing is registered afterwards shows
    // that the instance check comes before the switch is acted on.
    EXPECT_EQ(Start(app, {"prog", "-RegServer"}), CDialerApp::Outcome::End);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "The Application is already running...\nPress Ok to exit");
    EXPECT_EQ(Boxes()[0].caption, "Error");
    EXPECT_EQ(Boxes()[0].flags, 0u);
    EXPECT_FALSE(Registered());
    EXPECT_EQ(windows, 0);
}

TEST_F(StartupTest, EmbeddingStaysWindowlessAndStartsNoNetwork) {
    CDialerApp app;
    EXPECT_EQ(Start(app, {"prog", "-Embedding"}), CDialerApp::Outcome::RunWithoutWindow);
    EXPECT_TRUE(app.ComStarted());
    EXPECT_EQ(networking, 0);
    EXPECT_EQ(windows, 0);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    // It holds the instance lock like any running copy.
    CDialerApp second;
    // The outcome is of no interest here. The single box counted next must come from this start,
    // as app is still alive, and it also shows that the first start brought none.
    Start(second, {"prog"});
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(app.ExitInstance(), 0);
}

TEST_F(StartupTest, NetworkFailureShowsE101) {
    CDialerApp app;
    // The false makes the networking step fail, and the window counter below shows that start-up
    // stops there.
    EXPECT_EQ(Start(app, {"prog"}, false), CDialerApp::Outcome::End);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Error E101. Please contact customer service");
    EXPECT_EQ(Boxes()[0].caption, "Error");
    EXPECT_EQ(Boxes()[0].flags, 0x30u);
    EXPECT_EQ(windows, 0);
}

TEST_F(StartupTest, NormalStartRunsTheMainWindowOnce) {
    CDialerApp app;
    // The blank after the switch makes the scan find none, so this is an ordinary start. The
    // outcome is End because the main window has already run and returned inside InitInstance.
    EXPECT_EQ(Start(app, {"prog", "-RegServer "}), CDialerApp::Outcome::End);
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(networking, 1);
    EXPECT_FALSE(Registered());
    EXPECT_EQ(app.ExitInstance(), 0);
}

} // namespace
