// CRegistry: one key under HKEY_CURRENT_USER of the settings store
// (platform/SettingsStore.h), in place of an open registry key. It keeps
// no copy of the values: every read sees the store's current file and
// every write goes through to it, so several CRegistry objects on one key
// (the login and settings dialogs hold theirs for their lifetime) and the
// installers that edit the file never overwrite one another's values.
//
// UI thread only, like the profile it loads and saves.
#pragma once

#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CRegistry {
  public:
    // Every read goes through a buffer of this many bytes: a longer value
    // reads as missing.
    static constexpr std::size_t kValueBufferBytes = 512;

    // The key below HKEY_CURRENT_USER, created when missing; nullptr when
    // subkey is a null QString or the key cannot be created. The caller
    // owns the result.
    static std::unique_ptr<CRegistry> Open(const QString& subkey);

    // Opens or creates the key; IsOpen tells whether that worked.
    explicit CRegistry(const QString& subkey);
    virtual ~CRegistry();
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    bool IsOpen() const { return open_; }

    // Writes a DWORD of four bytes. False when the key is not open or the
    // write fails.
    bool SetDword(QStringView name, std::uint32_t value);

    // Writes a string of (length + 1) x 2 bytes, the terminating zero
    // included ("" is two zero bytes). False as SetDword.
    bool SetString(QStringView name, const QString& text);

    // Reads the value, whatever its type, as UTF-16 text up to its first
    // zero character and cut to capacity characters (the terminator not
    // counted). False, and destination untouched, when the key is not open
    // or the value is missing or longer than kValueBufferBytes.
    bool GetString(QStringView name, QString& destination, int capacity);

    // Reads the value, whatever its type, as the little-endian number of
    // its first four bytes (fewer bytes give the smaller number they spell;
    // none give 0). A DWORD reads as itself; the string "4957" does not.
    // False, and out untouched, as GetString.
    bool GetDword(QStringView name, std::uint32_t& out);

  private:
    std::optional<std::vector<std::uint8_t>> Read(QStringView name) const;

    std::string key_; // path below the hive, as the store takes it
    bool open_ = false;
};
