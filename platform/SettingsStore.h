// The settings store that stands for the registry: one process-wide object,
// two hives, each kept in one human-editable file in the config folder
// (<config>/HKEY_CURRENT_USER.reg, <config>/HKEY_CLASSES_ROOT.reg; format in
// SettingsFile.h and the README).
//
// Write-through: every change takes the hive's file lock (flock on
// "<file>.lock", so two processes never lose each other's writes), reads
// the file afresh (parsing it again only when its bytes changed), and
// replaces it atomically (temp file in the same folder, fsync, rename),
// mode 0600; a write takes time linear in the file's size. Every read sees
// the current file: it is read again whenever its identity (inode, size,
// change times) moved, so several wrappers in this process, other
// processes and installers editing the file by hand all see one another's
// values.
//
// A file with lines that do not parse: those lines are reported once on
// stderr (line numbers only, never the content) and skipped; the rest is
// used. The first change afterwards keeps the old file as "<file>.corrupt"
// before replacing it. A file larger than 16 MiB, or anything but a
// regular file (a FIFO, a device) at the file's place, is not read: it is
// reported once on stderr, every read and change fails, and it is never
// replaced. A change that would make the file larger than 16 MiB is refused
// (EFBIG) and the file keeps every value it holds.
//
// Key paths are below the hive ("Software\DEZO\DEZO"); key and value names
// match without regard to ASCII letter case and keep the spelling they were
// first written with. Values keep their type number and exact bytes.
//
// Thread-safe: any thread may call any member. The folder follows
// platform::ConfigFolder() at each call, so tests can point
// XDG_CONFIG_HOME at a temporary folder.
#pragma once

#include "platform/SettingsFile.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class SettingsStore {
  public:
    static SettingsStore& Instance();

    // The value, or nullopt when the key or value is missing, the name is
    // invalid or the hive's file cannot be read.
    std::optional<SettingValue> GetValue(Hive hive, std::string_view keyPath,
                                         std::string_view name);

    // Creates the key as needed and writes the value. False (with errno
    // set where the system gave one) when the path or name is invalid
    // (EINVAL), the file would pass 16 MiB or already does (EFBIG), or the
    // file cannot be read or written; the file is then unchanged.
    bool SetValue(Hive hive, std::string_view keyPath, std::string_view name,
                  const SettingValue& value);

    // True when the value is absent afterwards.
    bool DeleteValue(Hive hive, std::string_view keyPath, std::string_view name);

    // Creates the key (empty) when it is missing. True when it exists afterwards.
    bool CreateKey(Hive hive, std::string_view keyPath);

    // True for a key that was created, holds values or has keys below it.
    bool KeyExists(Hive hive, std::string_view keyPath);

    // Removes the key, its values and every key below it. True when it is
    // absent afterwards.
    bool DeleteKey(Hive hive, std::string_view keyPath);

    // Where the hive lives: "<config folder>/<hive name>.reg", or "" when
    // the config folder is not available.
    std::string FilePath(Hive hive) const;

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

  private:
    struct FileIdentity {
        bool exists = false;
        unsigned long long device = 0, inode = 0, size = 0;
        long long modifiedSec = 0, modifiedNsec = 0, changedSec = 0, changedNsec = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    struct HiveCache {
        std::string path;
        bool loaded = false;
        FileIdentity identity;
        FileIdentity reportedIdentity; // last file version whose errors were reported
        bool hadErrors = false;        // the loaded version had lines that did not parse
        SettingsTree tree;
        std::string text;  // the file's bytes the tree was parsed from or written as
        std::string spare; // the next read or write goes here, in memory already paged in
        // FormatSettingsKey of each key of tree, kept from one write to the
        // next so that a write formats only the key it changed.
        std::vector<std::string> keyTexts;
        bool keyTextsValid = false; // false after a parse
    };
    // What a change did to the tree: nothing, one key (its index in
    // tree.keys; a new key is the last), or any number of keys.
    struct TreeChange {
        enum Kind { None, OneKey, Keys } kind = None;
        size_t key = 0;
    };
    // change(tree) gives nullopt for a refused change (EINVAL), else what
    // it changed; the file is rewritten only when something changed.
    template <typename Change> bool Modify(Hive hive, Change change);

    SettingsStore() = default;
    HiveCache* Current(Hive hive, bool forceReload);
    // Reads the file; parses it only when its bytes are not the held text.
    void Load(HiveCache& cache, Hive hive);
    static void Forget(HiveCache& cache);
    // The file text of cache.tree after change, into text, formatting
    // again only the keys that need it.
    static void FormatFile(HiveCache& cache, Hive hive, const TreeChange& change,
                           std::string& text);
    static TreeChange ChangeOf(const SettingsTree& tree, std::string_view path, bool changed);

    std::mutex mutex_;
    HiveCache caches_[2];
};

} // namespace platform
