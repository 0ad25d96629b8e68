// Whether a process has a shared object mapped whose path contains `name`
// (tests of what a program loads only when it needs it).
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace hbtest {

// `pid` 0 means this process; false when the process cannot be read.
inline bool LibraryMapped(const std::string& name, pid_t pid = 0) {
    std::ifstream maps(pid == 0 ? std::string("/proc/self/maps")
                                : "/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

} // namespace hbtest
