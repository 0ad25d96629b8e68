#include "dialer/app/DialerApp.h"

#include "dialer/app/AppRegistration.h"
#include "dialer/app/StartupSwitches.h"
#include "platform/MessageBox.h"
#include "platform/gui/GuiMessageBox.h"

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char kInstanceName[] = "Halvix_Brio_SingleInstance_Mtx";
static_assert(sizeof kInstanceName - 1 == 30);

const char kAlreadyRunning[] = "The Application is already running...\nPress Ok to exit";
const char kE101[] = "Error E101. Please contact customer service";
const char kErrorCaption[] = "Error";

} // namespace

CDialerApp::CDialerApp() : lock_(kInstanceName) {
    // The program's own traffic (SIP, RTP, dial requests) goes over UDP and
    // TCP sockets; a process that may not make them (a sandbox without the
    // network) cannot serve. The download library is opened with the first
    // download.
    StartNetworking = [] {
        const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        return probe >= 0 && ::close(probe) == 0;
    };
}

CDialerApp::~CDialerApp() = default;

const char* CDialerApp::InstanceName() {
    return kInstanceName;
}

bool CDialerApp::IsAnotherInstanceRunning() {
    using Result = platform::SingleInstanceLock::Result;
    const Result r = lock_.Acquire();
    // A lock file we may not open counts as held by another user's copy.
    return r == Result::HeldElsewhere || r == Result::Refused;
}

bool CDialerApp::InitComServer(const QStringList& arguments) {
    comStarted_ = true;
    const RegistrationSwitch s = ScanRegistrationSwitch(JoinCommandLine(arguments));
    if (s == RegistrationSwitch::None)
        return true;
    if (s == RegistrationSwitch::Register)
        RegisterAppId();
    else
        UnregisterAppId();
    comStarted_ = false;
    return false;
}

CDialerApp::Outcome CDialerApp::InitInstance(const QStringList& arguments) {
    if (IsAnotherInstanceRunning()) {
        platform::gui::MessageBox(nullptr, QString::fromLatin1(kAlreadyRunning),
                                  QString::fromLatin1(kErrorCaption), platform::MB_OK,
                                  "already running");
        return Outcome::End;
    }
    if (!InitComServer(arguments))
        return Outcome::End;
    if (HasAutomationFlag(arguments))
        return Outcome::RunWithoutWindow;
    if (!StartNetworking || !StartNetworking()) {
        platform::gui::MessageBox(nullptr, QString::fromLatin1(kE101),
                                  QString::fromLatin1(kErrorCaption),
                                  platform::MB_OK | platform::MB_ICONWARNING, "E101");
        return Outcome::End;
    }
    if (RunMainWindow)
        RunMainWindow(profile_);
    return Outcome::End;
}

int CDialerApp::ExitInstance() {
    comStarted_ = false;
    return 0;
}
