#include "dialer/app/DialerApp.h"

#include "dialer/app/AppRegistration.h"
#include "dialer/app/StartupSwitches.h"
#include "platform/MessageBox.h"
#include "platform/gui/GuiMessageBox.h"

#include <curl/curl.h>

namespace {

constexpr char kInstanceName[] = "Halvix_Brio_SingleInstance_Mtx";
static_assert(sizeof kInstanceName - 1 == 30);

const char kAlreadyRunning[] = "The Application is already running...\nPress Ok to exit";
const char kE101[] = "Error E101. Please contact customer service";
const char kErrorCaption[] = "Error";

} // namespace

CDialerApp::CDialerApp() : lock_(kInstanceName) {
    // The network library itself starts with the first download, by then
    // beside other threads; so it must be one whose start is thread-safe,
    // and one that speaks TLS to the provider.
    StartNetworking = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        const int needed = CURL_VERSION_THREADSAFE | CURL_VERSION_SSL;
        return info != nullptr && (info->features & needed) == needed;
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
                                  QString::fromLatin1(kErrorCaption), platform::MB_OK);
        return Outcome::End;
    }
    if (!InitComServer(arguments))
        return Outcome::End;
    if (HasAutomationFlag(arguments))
        return Outcome::RunWithoutWindow;
    if (!StartNetworking || !StartNetworking()) {
        platform::gui::MessageBox(nullptr, QString::fromLatin1(kE101),
                                  QString::fromLatin1(kErrorCaption),
                                  platform::MB_OK | platform::MB_ICONWARNING);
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
