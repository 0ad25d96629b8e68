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

namespace dialertest {

inline const hbtest::TempFolder& TestHome() {
    static hbtest::TempFolder home;
    setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
    setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.Path().c_str(), 1);
    WriteDialerSkin(GetAppDir());
    return home;
}

} // namespace dialertest
