// The program folder and the application-data folder.
//
// The program writes into its own folder (the unpacked skin under skins\,
// the per-user files under data\, the upgrade hand-over), which an installed
// Linux program cannot, so the per-user data folder platform::DataFolder()
// ($XDG_DATA_HOME/Halvix_Brio, mode 0700) stands for the program folder. The
// read-only files installed with the program (default skin, sounds) are
// copied into it when missing. The reply files go to the same folder.
//
// Every folder is returned without a trailing separator. Callers append
// names with platform::JoinPath. May be called from any thread.
#pragma once

#include "platform/Folders.h"

#include <QString>
#include <string>

// The per-user program folder, seeded from the installed program files on
// the first call in the process. When no per-user folder can be had (no
// HOME, or it cannot be created), the folder of the executable.
QString GetAppDir();

// The folder for the provider's reply files: the same per-user folder, or
// GetAppDir() when that is unavailable.
QString GetAppDataFolder();

// The folder of the installed read-only program files, laid out as the
// program folder (e.g. skins/language.leg); the first that exists of
//   <executable folder>/../share/Halvix_Brio   (an installed program),
//   the source tree's resources/program-folder (a program run from its build),
//   <install prefix>/share/Halvix_Brio         (as configured at build time).
// Empty when none exists.
std::string InstalledProgramFiles();

// Copies every regular file under from that is missing under to, creating
// folders (0700) as needed; copies are private to the user (0600). Existing
// files are never replaced. False when any copy failed.
bool CopyMissingFiles(const std::string& from, const std::string& to);

// The folder of the running executable (platform/Folders.h).
using platform::ExecutableFolder;
