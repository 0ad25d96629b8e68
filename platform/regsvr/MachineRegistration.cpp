#include "platform/regsvr/MachineRegistration.h"

#include "platform/ComRegistration.h"
#include "platform/ReplaceFile.h"
#include "platform/SettingsStore.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// A private temporary folder, removed with everything in it.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "hb-regsvr-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return static_cast<bool>(out);
}

// Writes the hive at `from` to `to` through a temporary file beside it,
// readable by everyone.
bool Publish(const std::string& from, const std::string& to, std::string& error) {
    std::error_code failure;
    const fs::path target(to);
    fs::create_directories(target.parent_path(), failure);
    if (failure) {
        error = "cannot make " + target.parent_path().string() + ": " + failure.message();
        return false;
    }
    std::ifstream in(from, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.is_open() || in.bad() || !ReplaceFile(to, text, 0644)) {
        error = "cannot replace " + to;
        return false;
    }
    return true;
}

} // namespace

HRESULT RunMachineRegistration(const std::string& library, bool unregister,
                               const std::string& classesFile, std::string& error) {
    const ScratchFolder scratch;
    if (scratch.Path().empty()) {
        error = std::string("no scratch folder: ") + std::strerror(errno);
        return E_FAIL;
    }
    const ScopedVariable config("XDG_CONFIG_HOME", scratch.Path());
    const std::string hive = SettingsStore::Instance().FilePath(Hive::ClassesRoot);
    std::error_code missing;
    if (hive.empty() || (fs::exists(classesFile, missing) && !CopyFile(classesFile, hive))) {
        error = "cannot read " + classesFile;
        return E_FAIL;
    }
    const HRESULT hr = RunServerRegistration(library, unregister, error);
    if (!Succeeded(hr))
        return hr;
    // A registration that wrote nothing (an unregistration of a file that
    // never existed) leaves no hive; an empty one is published then.
    if (!fs::exists(hive, missing))
        std::ofstream(hive, std::ios::binary).flush();
    return Publish(hive, classesFile, error) ? hr : E_FAIL;
}

} // namespace platform
