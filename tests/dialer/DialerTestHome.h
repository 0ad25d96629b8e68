// One private home for a test process: config, data (the program folder)
// and runtime folders under a temporary folder, with the dialer's test skin
// in the program folder, written afresh at each call (a main window that
// goes deletes the files it unpacked). The program folder is fixed on first
// use in a process, so every test of the binary shares this one.
#pragma once

#include "shell/AppFolders.h"
#include "tests/common/TempFolder.h"
#include "tests/dialer/DialerTestSkin.h"

#include <cstdlib>
#include <string>

namespace dialertest {

// HB_DIALER_TEST_HOME names a folder to use instead of a temporary one
// (the start-up benchmark takes the skin from there).
inline std::string TestHome() {
    static hbtest::TempFolder temporary;
    const char* given = std::getenv("HB_DIALER_TEST_HOME");
    const std::string home = given && *given ? given : temporary.Path().string();
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    WriteDialerSkin(GetAppDir());
    return home;
}

} // namespace dialertest
