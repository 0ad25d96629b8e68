// CDialerApp: the application object. It holds the subscriber's profile for
// the whole run and carries the start-up steps in their order: the single
// instance, the registration switches, the start by the object system
// (windowless), the network start-up, then the main window.
//
// UI thread; the QApplication must exist before InitInstance (its boxes).
#pragma once

#include "platform/SingleInstanceLock.h"
#include "shell/UserProfile.h"

#include <QStringList>

#include <functional>

class CDialerApp {
  public:
    enum class Outcome {
        End,              // the process ends now (exit code 0)
        RunWithoutWindow, // "Embedding"/"Automation": run the event loop, no window
    };

    CDialerApp();
    ~CDialerApp();
    CDialerApp(const CDialerApp&) = delete;
    CDialerApp& operator=(const CDialerApp&) = delete;

    // arguments: the program's argv as text, program first. A normal start
    // runs the main window (RunMainWindow) before returning End.
    Outcome InitInstance(const QStringList& arguments);
    // 0; ends the object-system state when it was started.
    int ExitInstance();

    CUserProfile& Profile() { return profile_; }
    bool ComStarted() const { return comStarted_; }

    // Start-up steps that tests replace. StartNetworking checks that the
    // process can make the sockets it speaks on (false: the E101 box).
    // RunMainWindow
    // builds the main window, runs the program's event loop until it ends
    // and destroys it.
    std::function<bool()> StartNetworking;
    std::function<void(CUserProfile&)> RunMainWindow;

    // The 30-character name of the single-instance lock.
    static const char* InstanceName();

  private:
    bool IsAnotherInstanceRunning();
    bool InitComServer(const QStringList& arguments);

    platform::SingleInstanceLock lock_;
    bool comStarted_ = false;
    CUserProfile profile_;
};
