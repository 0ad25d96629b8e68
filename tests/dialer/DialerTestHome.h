// One private home for a test process: config, data (the program folder)
// and runtime folders under a temporary folder. The program folder holds the
// default skin as the build generates it (<build>/share/Halvix_Brio), put
// back at each call (a test may have replaced the package). The program
// folder is fixed on first use in a process, so every test of the binary
// shares this one. The built web dialing control is registered there, as
// the installer registers it: the main window makes it by class id and,
// without it, stops at a box.
#pragma once

#include "platform/ComRegistration.h"
#include "shell/AppFolders.h"
#include "shell/SkinPackage.h"
#include "tests/common/TempFolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace dialertest {

// Registers the built control (libzemo.so) in the current config folder,
// or removes its registration.
inline bool RegisterWebControl(bool unregister = false) {
    char library[PATH_MAX];
    std::string error;
    return ::realpath(ZEMO_LIBRARY, library) != nullptr &&
           platform::RunServerRegistration(library, unregister, error) == platform::S_OK;
}

// The default skin package the build generated.
inline QString DefaultSkinPackage() {
    return QString::fromStdString(InstalledProgramFiles()) + QStringLiteral("/skins/skin.sk");
}

inline std::string TestHome() {
    static hbtest::TempFolder temporary;
    const std::string home = temporary.Path().string();
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    static const bool registered = RegisterWebControl();
    if (!registered)
        ADD_FAILURE() << "the web dialing control " ZEMO_LIBRARY " could not be registered";
    const QString skins = GetAppDir() + QStringLiteral("/skins");
    QFile::remove(skins + QStringLiteral("/skin.sk"));
    QFile::copy(DefaultSkinPackage(), skins + QStringLiteral("/skin.sk"));
    return home;
}

// Unpacks the package into the program folder as a running main window
// leaves it, for dialogs tested without one.
inline void UnpackDefaultSkin() {
    const std::string skins = (GetAppDir() + QStringLiteral("/skins")).toStdString();
    std::vector<shell::UnpackedFile> unpacked;
    shell::UnpackSkinPackage(skins + "/skin.sk", skins, unpacked);
}

} // namespace dialertest
