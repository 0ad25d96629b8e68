// hb-regsvr: registers an in-process server library in the settings store
// of the user who runs it (or, with -u, removes it), as an installer does;
// with -m, in the machine-wide classes file named, for every user.
//   hb-regsvr [-u] [-m <classes file>] <library.so>
#include "platform/ComRegistration.h"
#include "platform/regsvr/MachineRegistration.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char* argv[]) {
    bool unregister = false;
    const char* library = nullptr;
    const char* machineFile = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0) {
            unregister = true;
        } else if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc && machineFile == nullptr) {
            machineFile = argv[++i];
        } else if (library == nullptr) {
            library = argv[i];
        } else {
            library = nullptr;
            break;
        }
    }
    if (library == nullptr) {
        std::fprintf(stderr, "usage: hb-regsvr [-u] [-m <classes file>] <library.so>\n");
        return 2;
    }
    // The registration names the library by its absolute path.
    char resolved[PATH_MAX];
    if (::realpath(library, resolved) == nullptr) {
        std::fprintf(stderr, "hb-regsvr: %s: no such file\n", library);
        return 1;
    }
    std::string error;
    const platform::HRESULT hr =
        machineFile != nullptr
            ? platform::RunMachineRegistration(resolved, unregister, machineFile, error)
            : platform::RunServerRegistration(resolved, unregister, error);
    if (!platform::Succeeded(hr)) {
        std::fprintf(stderr, "hb-regsvr: %s: %s (0x%08X)\n", resolved,
                     error.empty() ? "registration failed" : error.c_str(),
                     static_cast<unsigned>(hr));
        return 1;
    }
    return 0;
}
