// hb-regsvr's machine-wide form: a library's own registration (or
// unregistration) runs against the machine-wide classes file
// (platform/MachineClasses.h) instead of the user's HKEY_CLASSES_ROOT.
//
// The library writes the user's hive of a scratch config folder seeded
// with the file's current content when the object layer would trust the
// file (else with nothing, which is said on stderr); the result replaces the file atomically
// (missing folders made under the umask, the file 0644: every user
// reads it, only its owner changes it). Points XDG_CONFIG_HOME at the scratch folder while it runs
// and restores it afterwards, so it is for the single-threaded tool only.
#pragma once

#include "platform/ComObjects.h"

#include <string>

namespace platform {

// S_OK when the library's result was S_OK and the file was written; E_FAIL
// with `error` set when the scratch folder or the file cannot be made;
// else the library's result (the file is then unchanged).
HRESULT RunMachineRegistration(const std::string& library, bool unregister,
                               const std::string& classesFile, std::string& error);

} // namespace platform
