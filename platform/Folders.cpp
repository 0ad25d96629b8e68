#include "platform/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace platform {
namespace {

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    // XDG says relative values are invalid and must be ignored.
    return (value && value[0] == '/') ? std::string(value) : std::string();
}

std::string XdgFolder(const char* variable, const char* homeRelative) {
    std::string base = EnvOrEmpty(variable);
    if (base.empty()) {
        std::string home = EnvOrEmpty("HOME");
        if (home.empty()) {
            errno = ENOENT;
            return {};
        }
        base = JoinPath(home, homeRelative);
    }
    std::string folder = JoinPath(base, kAppFolderName);
    return EnsurePrivateFolder(folder) ? folder : std::string();
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string ConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string DataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

std::string RuntimeFolder() {
    std::string runtime = EnvOrEmpty("XDG_RUNTIME_DIR");
    if (!runtime.empty() && IsFolder(runtime))
        return runtime;
    return ConfigFolder();
}

bool EnsurePrivateFolder(const std::string& path) {
    if (path.empty())
        return false;
    if (IsFolder(path))
        return true;
    std::string::size_type slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !EnsurePrivateFolder(path.substr(0, slash)))
        return false;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsFolder(path);
}

std::string JoinPath(std::string_view base, std::string_view name) {
    std::string joined(base);
    std::string tail(name);
    for (char& c : tail)
        if (c == '\\')
            c = '/';
    if (joined.empty())
        return tail;
    while (!tail.empty() && tail.front() == '/')
        tail.erase(0, 1);
    if (joined.back() != '/')
        joined += '/';
    return joined + tail;
}

} // namespace platform
