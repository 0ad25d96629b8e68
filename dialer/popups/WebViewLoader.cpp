/*
 * Finds the web view module's shared object from the running executable's own location and opens
 * it with dlopen. The module pointer sits in a function static, so once a load has succeeded,
 * later calls return it and ignore their path. A failed attempt leaves it null, and the next call
 * tries again.
 */
#include "dialer/popups/WebViewLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {
constexpr const char* kModuleName = "libHalvix_Brio_web.so";
}

std::string WebViewModulePath() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    const fs::path beside = program.parent_path() / kModuleName;
    if (fs::exists(beside, error)) {
        return beside.string();
    }
    // A program in /opt/x/bin looks in /opt/x/lib/Halvix_Brio. This path is not checked for
    // existence, so a missing module shows up as dlopen failing.
    return (program.parent_path().parent_path() / "lib/Halvix_Brio" / kModuleName).string();
}

IWebViewModule* LoadWebViewModule(const std::string& path) {
    static IWebViewModule* module = nullptr;
    if (module != nullptr) {
        return module;
    }
    const std::string file = path.empty() ? WebViewModulePath() : path;
    // Only by absolute path, never searched for along the library path.
    if (file.empty() || file.front() != '/') {
        return nullptr;
    }
    void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return nullptr;
    }
    auto entry = reinterpret_cast<WebViewModuleEntry>(::dlsym(library, kWebViewModuleEntry));
    module = entry != nullptr ? entry() : nullptr;
    return module;
}
