#include "platform/regsvr/MachineRegistration.h"

#include "platform/ComRegistration.h"
#include "platform/MachineClasses.h"
#include "platform/ReplaceFile.h"
#include "platform/SettingsStore.h"

#include <cerrno>
#include <cstdio>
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

// Seeds the scratch hive with the classes file's entries, only when the
// object layer would trust that file: publishing again what it refuses
// would make another user's entries trusted. An untrusted file is said and
// replaced by this registration alone.
bool SeedHive(const std::string& classesFile, const std::string& hive, std::string& error) {
    const ClassesFileText existing = ReadMachineClassesFile(classesFile);
    switch (existing.state) {
    case ClassesFileState::Missing:
        return true;
    case ClassesFileState::Untrusted:
        std::fprintf(stderr,
                     "hb-regsvr: %s is not trusted (others than its owner may change it or a "
                     "folder above it, or it belongs to another user): its entries are dropped "
                     "and the file starts again from nothing\n",
                     classesFile.c_str());
        return true;
    case ClassesFileState::Unreadable:
        break;
    case ClassesFileState::Read: {
        std::ofstream out(hive, std::ios::binary | std::ios::trunc);
        out << existing.text;
        if (out.flush())
            return true;
        break;
    }
    }
    error = "cannot read " + classesFile;
    return false;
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
    if (hive.empty()) {
        error = "no scratch classes hive";
        return E_FAIL;
    }
    if (!SeedHive(classesFile, hive, error))
        return E_FAIL;
    const HRESULT hr = RunServerRegistration(library, unregister, error);
    if (!Succeeded(hr))
        return hr;
    // A registration that wrote nothing (an unregistration of a file that
    // never existed) leaves no hive; an empty one is published then.
    std::error_code missing;
    if (!fs::exists(hive, missing))
        std::ofstream(hive, std::ios::binary).flush();
    return Publish(hive, classesFile, error) ? hr : E_FAIL;
}

} // namespace platform
