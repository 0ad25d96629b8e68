#include "shell/AppFolders.h"

#include "platform/Folders.h"
#include "platform/gui/TextConversion.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool IsFolder(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

// Seeds each per-user folder once per process.
void SeedOnce(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::string> seeded;
    std::lock_guard lock(mutex);
    if (!seeded.insert(folder).second)
        return;
    std::string installed = InstalledProgramFiles();
    if (!installed.empty())
        CopyMissingFiles(installed, folder);
}

} // namespace

std::string InstalledProgramFiles() {
    std::string exeFolder = ExecutableFolder();
    const std::string candidates[] = {
        exeFolder.empty() ? std::string() : (fs::path(exeFolder).parent_path() / "share/Halvix_Brio").string(),
        HB_SOURCE_PROGRAM_FILES,
        HB_INSTALLED_PROGRAM_FILES,
    };
    for (const std::string& candidate : candidates)
        if (IsFolder(candidate))
            return candidate;
    return {};
}

bool CopyMissingFiles(const std::string& from, const std::string& to) {
    std::error_code error;
    fs::recursive_directory_iterator it(from, fs::directory_options::skip_permission_denied, error);
    if (error)
        return false;
    bool ok = true;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return false;
        std::error_code entryError;
        if (!it->is_regular_file(entryError) || it->is_symlink(entryError))
            continue;
        fs::path relative = it->path().lexically_relative(from);
        fs::path target = fs::path(to) / relative;
        if (fs::exists(target, entryError))
            continue;
        if (!platform::EnsurePrivateFolder(target.parent_path().string()) ||
            !fs::copy_file(it->path(), target, fs::copy_options::skip_existing, entryError)) {
            ok = false;
            continue;
        }
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, entryError);
    }
    return ok;
}

QString GetAppDir() {
    std::string folder = platform::DataFolder();
    if (folder.empty())
        return platform::NarrowToWide(ExecutableFolder());
    SeedOnce(folder);
    return platform::NarrowToWide(folder);
}

QString GetAppDataFolder() {
    std::string folder = platform::DataFolder();
    return folder.empty() ? GetAppDir() : platform::NarrowToWide(folder);
}
