// The text form of one settings hive: a human-editable ".reg"-style file
// that keeps every value's type number and exact bytes. Parsing and
// formatting only; no file access (see SettingsStore.h for that).
//
//   ; comment
//   [HKEY_CURRENT_USER\Software\DEZO\DEZO]
//   "MD"=dword:0000135d
//   "UID"="text with \"quotes\" and \\ backslashes"
//   "X"=hex:34,12
//   "Y"=hex(7):61,00,00,00
//   @="the key's unnamed value"
//
// Pure functions and plain values: any thread, no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The two hives the program keeps; each is one file.
enum class Hive { CurrentUser, ClassesRoot };

// "HKEY_CURRENT_USER" or "HKEY_CLASSES_ROOT": the prefix of every key line
// in the hive's file and the file's base name.
std::string_view HiveName(Hive hive);

// Value type numbers as the registry numbers them. Any other number is
// kept as it is, with its bytes.
inline constexpr uint32_t kSettingNone = 0;
inline constexpr uint32_t kSettingString = 1; // UTF-16LE text, terminator included
inline constexpr uint32_t kSettingBinary = 3;
inline constexpr uint32_t kSettingDword = 4; // 4 bytes, little-endian

struct SettingValue {
    uint32_t type = kSettingBinary;
    std::vector<uint8_t> bytes;

    // A string value: the UTF-16LE units of text followed by two zero bytes.
    static SettingValue String(std::u16string_view text);
    static SettingValue Dword(uint32_t number);
    static SettingValue Binary(std::vector<uint8_t> bytes);

    bool operator==(const SettingValue&) const = default;
};

// The UTF-16 units of a value's bytes up to the first zero unit (an odd
// last byte counts as a unit whose high byte is zero), whatever its type.
std::u16string SettingText(const SettingValue& value);

struct SettingsEntry {
    std::string name; // "" is the key's unnamed value, written "@"
    SettingValue value;

    bool operator==(const SettingsEntry&) const = default;
};

struct SettingsKey {
    std::string path; // below the hive, e.g. "Software\DEZO\DEZO"; "" is the hive itself
    std::vector<SettingsEntry> values;

    bool operator==(const SettingsKey&) const = default;
};

// One hive's content in file order. Names and paths match without regard
// to ASCII letter case and keep the spelling they were first written with.
struct SettingsTree {
    std::vector<SettingsKey> keys;

    const SettingsKey* FindKey(std::string_view path) const;
    SettingsKey& AddKey(std::string_view path);  // the existing key when there is one
    bool KeyExists(std::string_view path) const; // itself or a key below it
    bool RemoveKey(std::string_view path);       // with the keys below it; true when found
    const SettingValue* FindValue(std::string_view path, std::string_view name) const;
    // The key is created as needed. True when the tree changed.
    bool SetValue(std::string_view path, std::string_view name, const SettingValue& value);
    bool RemoveValue(std::string_view path, std::string_view name); // true when it was there

    bool operator==(const SettingsTree&) const = default;
};

// Key paths as callers give them ("Software\DEZO\DEZO\", "\Software") in
// the one form the tree holds: no leading or trailing "\". Empty
// components ("a\\b") and control characters are refused (nullopt).
std::optional<std::string> NormaliseKeyPath(std::string_view path);

// A value name the file can hold: no control characters.
bool IsValidValueName(std::string_view name);

// Case-insensitive comparison for ASCII letters; other bytes must match.
bool SameSettingName(std::string_view a, std::string_view b);

// Parses a hive's file, in time linear in its size. Lines that do not
// parse are skipped and described in errors ("line 7: ...", never quoting
// the line, which may hold a secret); every line that parses is kept.
SettingsTree ParseSettingsFile(std::string_view text, Hive hive, std::vector<std::string>& errors);

// The file text for a tree; ParseSettingsFile gives the same tree back.
// It is the header followed by each key's text in order, so that a writer
// that keeps the keys' texts formats again only the keys it changed.
std::string FormatSettingsFile(const SettingsTree& tree, Hive hive);
std::string FormatSettingsHeader(Hive hive);
// A blank line, the key's "[...]" line and its values, one a line.
std::string FormatSettingsKey(const SettingsKey& key, Hive hive);

} // namespace platform
