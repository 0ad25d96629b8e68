/*
 * Turns text into hexadecimal digits and back under a key held by the object. Both directions run
 * the same Rc4, since XOR with the same keystream twice restores the bytes. Scramble writes the
 * digits after the cipher, and Unscramble reads them before it. A default-constructed object reads
 * the setting once, so a later change to it reaches only new objects.
 */
#include "shell/StringScrambler.h"

#include "platform/SettingsStore.h"
#include "platform/gui/TextConversion.h"
#include "shell/DigitValue.h"

#include <array>
#include <cstdint>
#include <utility>

namespace {

// RC4 over data in place, keystream from its start.
void Rc4(std::string_view key, std::string& data) {
    // The key must not be empty, because its size is the divisor in the key schedule. The
    // constructor sees to that.
    std::array<std::uint8_t, 256> state;
    for (size_t i = 0; i < state.size(); ++i)
        state[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (size_t i = 0; i < state.size(); ++i) {
        // The casts to eight bits are the cipher's modulo 256: 250 + 10 wraps to 4, which also
        // keeps the indexes inside the table.
        j = static_cast<std::uint8_t>(j + state[i] + static_cast<std::uint8_t>(key[i % key.size()]));
        std::swap(state[i], state[j]);
    }
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    for (char& byte : data) {
        x = static_cast<std::uint8_t>(x + 1);
        y = static_cast<std::uint8_t>(y + state[x]);
        std::swap(state[x], state[y]);
        byte = static_cast<char>(static_cast<std::uint8_t>(byte) ^ state[static_cast<std::uint8_t>(state[x] + state[y])]);
    }
}

// A hex digit's value; 0 for any other character.
int HexDigit(char c) {
    const int value = shell::DigitValue(c);
    return value < 16 ? value : 0;
}

} // namespace

std::string ScramblerKeySetting() {
    std::optional<platform::SettingValue> value =
        platform::SettingsStore::Instance().GetValue(platform::Hive::CurrentUser, "Software\\DEZO\\DEZO", "ScrambleKey");
    std::string key;
    if (value && value->type == platform::kSettingString) {
        std::u16string text = platform::SettingText(*value);
        key = platform::WideToNarrow(QStringView(text));
    } else if (value && value->type == platform::kSettingBinary) {
        // Binary bytes are taken as they are, including zero bytes.
        key.assign(value->bytes.begin(), value->bytes.end());
    }
    return key.empty() ? std::string(kDefaultScramblerKey) : key;
}

CStringScrambler::CStringScrambler() : CStringScrambler(ScramblerKeySetting()) {}

CStringScrambler::CStringScrambler(std::string key)
    : key_(key.empty() ? std::string(kDefaultScramblerKey) : std::move(key)) {}

QString CStringScrambler::Scramble(const QString& text) const {
    std::string bytes = platform::WideToNarrow(text);
    Rc4(key_, bytes);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (char byte : bytes) {
        // Unsigned first: where char is signed, a byte from 0x80 up would give a negative table
        // index. 0xA7 becomes "a7".
        auto value = static_cast<std::uint8_t>(byte);
        hex += kDigits[value >> 4];
        hex += kDigits[value & 0x0F];
    }
    return QString::fromLatin1(hex.data(), static_cast<qsizetype>(hex.size()));
}

QString CStringScrambler::Unscramble(const QString& scrambled) const {
    std::string hex = platform::WideToNarrow(scrambled);
    std::string bytes(hex.size() / 2, '\0');
    // "4g" gives 4 * 16 + 0 = 0x40. A wrong digit spoils only its own byte, because the keystream
    // depends on position alone. No error is reported, so a wrong key simply yields other text.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]));
    Rc4(key_, bytes);
    std::string::size_type nul = bytes.find('\0');
    if (nul != std::string::npos)
        bytes.resize(nul);
    return platform::NarrowToWide(bytes);
}
