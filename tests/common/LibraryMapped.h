// Whether this process has a shared object mapped whose path contains
// `name` (tests of what a program loads only when it needs it).
#pragma once

#include <fstream>
#include <string>

namespace hbtest {

inline bool LibraryMapped(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

} // namespace hbtest
