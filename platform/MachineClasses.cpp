#include "platform/MachineClasses.h"

#include "platform/Folders.h"
#include "platform/TrustedFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Registrations of a few classes; anything larger is not such a file.
constexpr size_t kMaxFileSize = 1024 * 1024;

std::mutex& StateMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& TestFiles() {
    static std::vector<std::string> files;
    return files;
}

std::vector<std::string> Candidates() {
    {
        std::lock_guard lock(StateMutex());
        if (!TestFiles().empty())
            return TestFiles();
    }
    const std::string exe = ExecutableFolder();
    const size_t slash = exe.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return {MachineClassesFileOf(slash == 0 ? "/" : exe.substr(0, slash))};
}

void ReportUntrusted(const std::string& path) {
    static std::set<std::string> reported;
    std::lock_guard lock(StateMutex());
    if (reported.insert(path).second)
        std::fprintf(stderr,
                     "Halvix_Brio: the classes file %s is not used: others than its owner may "
                     "change it or a folder above it, or it belongs to another user\n",
                     path.c_str());
}

} // namespace

ClassesFileText ReadMachineClassesFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return {errno == ENOENT ? ClassesFileState::Missing : ClassesFileState::Unreadable, {}};
    // Opened at the resolved path, below folders nobody else may change, so
    // the file checked is the file read.
    const std::optional<std::string> resolved = ResolveInTrustedFolders(path);
    if (!resolved) {
        ReportUntrusted(path);
        return {ClassesFileState::Untrusted, {}};
    }
    const int fd = ::open(resolved->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return {ClassesFileState::Unreadable, {}};
    ClassesFileText result{ClassesFileState::Unreadable, {}};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<size_t>(st.st_size) <= kMaxFileSize) {
        if (!IsTrustedOwnerAndMode(st)) {
            ReportUntrusted(path);
            result.state = ClassesFileState::Untrusted;
        } else {
            std::string bytes(static_cast<size_t>(st.st_size), '\0');
            const ssize_t n = ::read(fd, bytes.data(), bytes.size());
            if (n >= 0) {
                bytes.resize(static_cast<size_t>(n));
                result = {ClassesFileState::Read, std::move(bytes)};
            }
        }
    }
    ::close(fd);
    return result;
}

std::string MachineClassesFile() {
    for (const std::string& file : Candidates()) {
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0)
            return file;
    }
    return {};
}

std::optional<SettingValue> GetMachineClassValue(std::string_view keyPath, std::string_view name) {
    const std::string file = MachineClassesFile();
    const std::optional<std::string> path = NormaliseKeyPath(keyPath);
    if (file.empty() || !path)
        return std::nullopt;
    const ClassesFileText classes = ReadMachineClassesFile(file);
    if (classes.state != ClassesFileState::Read)
        return std::nullopt;
    // Lines that do not parse are skipped; the rest still serve.
    std::vector<std::string> errors;
    const SettingsTree tree = ParseSettingsFile(classes.text, Hive::ClassesRoot, errors);
    const SettingValue* value = tree.FindValue(*path, name);
    return value ? std::optional<SettingValue>(*value) : std::nullopt;
}

std::string MachineClassesFileOf(const std::string& prefix) {
    constexpr const char* kName = "etc/Halvix_Brio/HKEY_CLASSES_ROOT.reg";
    return JoinPath(prefix == "/usr" || prefix == "/usr/" ? "/" : prefix, kName);
}

void SetMachineClassesFilesForTesting(std::vector<std::string> files) {
    std::lock_guard lock(StateMutex());
    TestFiles() = std::move(files);
}

} // namespace platform
