#include "platform/SettingsStore.h"

#include "platform/Folders.h"
#include "platform/ReplaceFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

// Larger files are not settings a person or installer wrote; they are
// refused rather than read into memory.
constexpr size_t kMaxFileSize = 16 * 1024 * 1024;
// A writer holds the file lock for one read-modify-replace; waiting longer
// than this means the holder is stuck, and the write fails.
constexpr auto kLockWait = std::chrono::seconds(5);
// Errors shown per file version; the rest are counted.
constexpr size_t kMaxReportedErrors = 20;

class FileLock {
  public:
    explicit FileLock(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd_ < 0)
            return;
        auto deadline = std::chrono::steady_clock::now() + kLockWait;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() >= deadline) {
                int saved = errno;
                ::close(fd_);
                fd_ = -1;
                errno = saved;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~FileLock() {
        if (fd_ >= 0)
            ::close(fd_); // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Reads the whole file into out, straight into the memory out already
// holds where it is large enough.
bool ReadAll(int fd, std::string& out, size_t expected) {
    out.resize(std::min(std::max({expected + 1, out.capacity(), size_t{4096}}), kMaxFileSize + 1));
    size_t used = 0;
    while (true) {
        if (used == out.size()) {
            if (used > kMaxFileSize) {
                errno = EFBIG;
                return false;
            }
            out.resize(std::min(2 * used, kMaxFileSize + 1));
        }
        ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            out.resize(used);
            return true;
        }
        used += static_cast<size_t>(n);
    }
}

template <typename Identity> Identity IdentityOf(const struct stat& st) {
    Identity id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = static_cast<unsigned long long>(st.st_size);
    id.modifiedSec = st.st_mtim.tv_sec;
    id.modifiedNsec = st.st_mtim.tv_nsec;
    id.changedSec = st.st_ctim.tv_sec;
    id.changedNsec = st.st_ctim.tv_nsec;
    return id;
}

} // namespace

SettingsStore& SettingsStore::Instance() {
    static SettingsStore store;
    return store;
}

std::string SettingsStore::FilePath(Hive hive) const {
    std::string folder = ConfigFolder();
    if (folder.empty())
        return {};
    return JoinPath(folder, std::string(HiveName(hive)) + ".reg");
}

void SettingsStore::Forget(HiveCache& cache) {
    cache.loaded = false;
    cache.identity = {};
    cache.hadErrors = false;
    cache.tree = {};
    cache.text.clear();
    cache.keyTexts.clear();
    cache.keyTextsValid = false;
}

void SettingsStore::FormatFile(HiveCache& cache, Hive hive, const TreeChange& change,
                               std::string& text) {
    const std::vector<SettingsKey>& keys = cache.tree.keys;
    std::vector<std::string>& texts = cache.keyTexts;
    const bool one = cache.keyTextsValid && change.kind == TreeChange::OneKey;
    if (one && change.key == texts.size() && keys.size() == texts.size() + 1) {
        texts.push_back(FormatSettingsKey(keys.back(), hive));
    } else if (one && keys.size() == texts.size()) {
        texts[change.key] = FormatSettingsKey(keys[change.key], hive);
    } else if (!cache.keyTextsValid || change.kind != TreeChange::None) {
        texts.clear();
        for (const SettingsKey& key : keys)
            texts.push_back(FormatSettingsKey(key, hive));
    }
    cache.keyTextsValid = true;
    text.assign(FormatSettingsHeader(hive)); // keeps the memory text holds
    size_t size = text.size();
    for (const std::string& keyText : texts)
        size += keyText.size();
    text.reserve(size);
    for (const std::string& keyText : texts)
        text += keyText;
}

void SettingsStore::Load(HiveCache& cache, Hive hive) {
    // Non-blocking, so that a FIFO or device put in the file's place is
    // refused below instead of hanging the caller in open or read.
    int fd = ::open(cache.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        int failure = errno;
        Forget(cache);
        cache.loaded = (failure == ENOENT); // no file yet: an empty hive
        errno = failure;
        return;
    }
    struct stat st {};
    std::string& text = cache.spare;
    std::string refusal;
    int failure = 0;
    if (::fstat(fd, &st) != 0) {
        failure = errno;
    } else if (!S_ISREG(st.st_mode)) {
        failure = EINVAL;
        refusal = "not a regular file, not read; no setting can be read or saved until it is "
                  "removed";
    } else if (static_cast<unsigned long long>(st.st_size) > kMaxFileSize) {
        failure = EFBIG;
    } else if (!ReadAll(fd, text, static_cast<size_t>(st.st_size))) {
        failure = errno;
    }
    if (failure == EFBIG)
        refusal = "larger than " + std::to_string(kMaxFileSize) +
                  " bytes, not read; no setting can be read or saved until it is made smaller";
    ::close(fd);
    FileIdentity identity = IdentityOf<FileIdentity>(st);
    if (failure != 0) {
        // Nothing is loaded, so no write can replace a file that was not read.
        Forget(cache);
        if (!refusal.empty() && identity != cache.reportedIdentity) {
            cache.reportedIdentity = identity;
            std::fprintf(stderr, "Halvix_Brio: settings file %s: %s\n", cache.path.c_str(),
                         refusal.c_str());
        }
        errno = failure;
        return;
    }
    cache.identity = identity;
    // The bytes the tree was read from or written as: nothing to parse again.
    if (cache.loaded && text == cache.text)
        return;
    std::vector<std::string> errors;
    cache.tree = ParseSettingsFile(text, hive, errors);
    cache.keyTexts.clear();
    cache.keyTextsValid = false;
    std::swap(cache.text, text);
    cache.loaded = true;
    cache.hadErrors = !errors.empty();
    if (cache.hadErrors && cache.identity != cache.reportedIdentity) {
        cache.reportedIdentity = cache.identity;
        for (size_t i = 0; i < errors.size() && i < kMaxReportedErrors; ++i)
            std::fprintf(stderr, "Halvix_Brio: settings file %s: %s; skipped\n", cache.path.c_str(),
                         errors[i].c_str());
        if (errors.size() > kMaxReportedErrors)
            std::fprintf(stderr, "Halvix_Brio: settings file %s: %zu more lines skipped\n",
                         cache.path.c_str(), errors.size() - kMaxReportedErrors);
    }
}

SettingsStore::HiveCache* SettingsStore::Current(Hive hive, bool forceReload) {
    HiveCache& cache = caches_[hive == Hive::ClassesRoot ? 1 : 0];
    std::string path = FilePath(hive);
    if (path.empty())
        return nullptr;
    if (path != cache.path) {
        cache = HiveCache{};
        cache.path = path;
    }
    struct stat st {};
    FileIdentity now;
    if (::stat(path.c_str(), &st) == 0)
        now = IdentityOf<FileIdentity>(st);
    if (forceReload || !cache.loaded || now != cache.identity)
        Load(cache, hive);
    return cache.loaded ? &cache : nullptr;
}

template <typename Change> bool SettingsStore::Modify(Hive hive, Change change) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::string path = FilePath(hive);
    if (path.empty())
        return false;
    FileLock lock(path + ".lock");
    if (!lock.Held())
        return false;
    HiveCache* cache = Current(hive, true);
    if (!cache)
        return false;
    std::optional<TreeChange> changed = change(cache->tree);
    if (!changed) {
        errno = EINVAL;
        return false;
    }
    if (changed->kind == TreeChange::None && cache->identity.exists)
        return true;
    std::string& text = cache->spare;
    FormatFile(*cache, hive, *changed, text);
    if (text.size() > kMaxFileSize) {
        // A file the next read would refuse loses every value: the change
        // is refused instead and the file keeps what it holds.
        Forget(*cache);
        errno = EFBIG;
        return false;
    }
    if (cache->hadErrors) {
        // Keep what could not be read for a person to look at.
        std::string kept = path + ".corrupt";
        ::unlink(kept.c_str());
        if (::link(path.c_str(), kept.c_str()) == 0)
            std::fprintf(stderr, "Halvix_Brio: settings file %s: its old content is kept in %s\n",
                         path.c_str(), kept.c_str());
    }
    // The file lock makes this the only writer of the temporary file.
    if (!ReplaceFile(path, text, 0600)) {
        // The tree holds a change the file does not: read the file again.
        int saved = errno;
        Forget(*cache);
        errno = saved;
        return false;
    }
    std::swap(cache->text, text);
    cache->hadErrors = false;
    struct stat st {};
    cache->identity =
        ::stat(path.c_str(), &st) == 0 ? IdentityOf<FileIdentity>(st) : FileIdentity{};
    return true;
}

std::optional<SettingValue> SettingsStore::GetValue(Hive hive, std::string_view keyPath,
                                                    std::string_view name) {
    std::optional<std::string> path = NormaliseKeyPath(keyPath);
    if (!path || !IsValidValueName(name))
        return std::nullopt;
    std::lock_guard<std::mutex> guard(mutex_);
    HiveCache* cache = Current(hive, false);
    const SettingValue* value = cache ? cache->tree.FindValue(*path, name) : nullptr;
    return value ? std::optional<SettingValue>(*value) : std::nullopt;
}

bool SettingsStore::KeyExists(Hive hive, std::string_view keyPath) {
    std::optional<std::string> path = NormaliseKeyPath(keyPath);
    if (!path)
        return false;
    std::lock_guard<std::mutex> guard(mutex_);
    HiveCache* cache = Current(hive, false);
    return cache && cache->tree.KeyExists(*path);
}

// One key changed (or nothing): its index, for FormatFile.
SettingsStore::TreeChange SettingsStore::ChangeOf(const SettingsTree& tree, std::string_view path,
                                                  bool changed) {
    const SettingsKey* key = changed ? tree.FindKey(path) : nullptr;
    if (!key)
        return {};
    return {TreeChange::OneKey, static_cast<size_t>(key - tree.keys.data())};
}

bool SettingsStore::SetValue(Hive hive, std::string_view keyPath, std::string_view name,
                             const SettingValue& value) {
    return Modify(hive, [&](SettingsTree& tree) {
        std::optional<std::string> path = NormaliseKeyPath(keyPath);
        if (!path || !IsValidValueName(name))
            return std::optional<TreeChange>();
        return std::optional(ChangeOf(tree, *path, tree.SetValue(*path, name, value)));
    });
}

bool SettingsStore::DeleteValue(Hive hive, std::string_view keyPath, std::string_view name) {
    return Modify(hive, [&](SettingsTree& tree) {
        std::optional<std::string> path = NormaliseKeyPath(keyPath);
        if (!path)
            return std::optional<TreeChange>();
        return std::optional(ChangeOf(tree, *path, tree.RemoveValue(*path, name)));
    });
}

bool SettingsStore::CreateKey(Hive hive, std::string_view keyPath) {
    return Modify(hive, [&](SettingsTree& tree) {
        std::optional<std::string> path = NormaliseKeyPath(keyPath);
        if (!path)
            return std::optional<TreeChange>();
        if (tree.KeyExists(*path))
            return std::optional(TreeChange{});
        tree.AddKey(*path);
        return std::optional(ChangeOf(tree, *path, true));
    });
}

bool SettingsStore::DeleteKey(Hive hive, std::string_view keyPath) {
    return Modify(hive, [&](SettingsTree& tree) {
        std::optional<std::string> path = NormaliseKeyPath(keyPath);
        if (!path)
            return std::optional<TreeChange>();
        return std::optional(tree.RemoveKey(*path) ? TreeChange{TreeChange::Keys} : TreeChange{});
    });
}

} // namespace platform
