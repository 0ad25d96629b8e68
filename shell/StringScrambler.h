// CStringScrambler: the one scrambled-text format of the program and the
// provider's service (remembered credentials, per-user file names and lines,
// provisioning credentials, the web pages' "?d=" parameter).
//
// Format: the narrow form of the text, encrypted with RC4 from the start of
// the keystream (a fresh cipher state for every call, so a text always
// scrambles the same way), each byte written as two lowercase hexadecimal
// digits. Nothing else: no length, no check value. This is obfuscation, not
// protection: scrambled values must be handled as secrets (never logged,
// kept in 0600 files).
//
// The key is a setting so that an installation can match its provider; its
// default is kDefaultScramblerKey. Texts of any length are supported.
//
// An object may be used by one thread at a time; objects share nothing.
#pragma once

#include <QString>
#include <string>
#include <string_view>

// The key every copy of the dialer and the provider's service use unless
// the installation's settings give another (26 single-byte characters).
inline constexpr std::string_view kDefaultScramblerKey = "q7Lm2VxR9tKc4WbZ8pNs3HdY6f";

// The key of the installation's settings: the value "ScrambleKey" of
// HKEY_CURRENT_USER\Software\DEZO\DEZO, a string (its narrow text) or
// binary (its bytes); the default key when it is absent, empty or of
// another type. Never log it.
std::string ScramblerKeySetting();

class CStringScrambler {
public:
    // With the key of the installation's settings (ScramblerKeySetting).
    CStringScrambler();
    // With the given key bytes. An empty key stands for the default key.
    explicit CStringScrambler(std::string key);
    virtual ~CStringScrambler() = default;

    // The scrambled form of text: 2n lowercase hexadecimal digits for its n
    // narrow bytes (the text ends before a NUL; characters the narrow text
    // cannot represent scramble as its default character).
    QString Scramble(const QString& text) const;

    // The plain text of a scrambled text. Digits are read in pairs, in
    // either letter case; a trailing odd digit is ignored, and a character
    // that is not a hexadecimal digit counts as 0. The decrypted bytes are
    // taken up to the first NUL.
    QString Unscramble(const QString& scrambled) const;

private:
    std::string key_;
};
