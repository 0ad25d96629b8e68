/*
 * Reads and writes the values of one key in the current user's hive of the shared settings store.
 * Construction creates the key and records whether that worked; later reads and writes check this
 * record first and then name the key by its path. Both getters take raw bytes from the same
 * private read and interpret them as text or as a number, whatever type was stored.
 */
#include "shell/Registry.h"

#include "platform/SettingsStore.h"
#include "platform/gui/TextConversion.h"

namespace {

platform::SettingsStore& Store() {
    return platform::SettingsStore::Instance();
}

constexpr platform::Hive kHive = platform::Hive::CurrentUser;

} // namespace

std::unique_ptr<CRegistry> CRegistry::Open(const QString& subkey) {
    // Null is not the same as empty: QString("") passes this test and goes on to CreateKey.
    if (subkey.isNull())
        return nullptr;
    auto key = std::make_unique<CRegistry>(subkey);
    if (!key->IsOpen())
        return nullptr;
    return key;
}

CRegistry::CRegistry(const QString& subkey) : key_(platform::WideToNarrow(subkey)) {
    open_ = Store().CreateKey(kHive, key_);
}

CRegistry::~CRegistry() = default;

bool CRegistry::SetDword(QStringView name, std::uint32_t value) {
    return open_ && Store().SetValue(kHive, key_, platform::WideToNarrow(name),
                                     platform::SettingValue::Dword(value));
}

bool CRegistry::SetString(QStringView name, const QString& text) {
    return open_ && Store().SetValue(kHive, key_, platform::WideToNarrow(name),
                                     platform::SettingValue::String(std::u16string_view(
                                         reinterpret_cast<const char16_t*>(text.utf16()),
                                         static_cast<std::size_t>(text.size()))));
}

std::optional<std::vector<std::uint8_t>> CRegistry::Read(QStringView name) const {
    if (!open_)
        return std::nullopt;
    std::optional<platform::SettingValue> value =
        Store().GetValue(kHive, key_, platform::WideToNarrow(name));
    // A value of exactly 512 bytes is still accepted; one of 513 counts as missing.
    if (!value || value->bytes.size() > kValueBufferBytes)
        return std::nullopt;
    return std::move(value->bytes);
}

bool CRegistry::GetString(QStringView name, QString& destination, int capacity) {
    std::optional<std::vector<std::uint8_t>> bytes = Read(name);
    if (!bytes)
        return false;
    // The bytes are labelled binary here instead of keeping their stored type, so every value
    // takes the same path to text.
    std::u16string text = platform::SettingText({platform::kSettingBinary, std::move(*bytes)});
    // Without this, a negative capacity would turn into a huge std::size_t below and nothing would
    // be cut.
    if (capacity < 0)
        capacity = 0;
    if (text.size() > static_cast<std::size_t>(capacity))
        text.resize(static_cast<std::size_t>(capacity));
    destination = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    return true;
}

bool CRegistry::GetDword(QStringView name, std::uint32_t& out) {
    std::optional<std::vector<std::uint8_t>> bytes = Read(name);
    if (!bytes)
        return false;
    std::uint32_t number = 0;
    // The bytes 10 27 00 00 (hexadecimal) give 0x10 + 0x2700 = 10000. The cast comes before the
    // shift because a byte promoted to int could overflow when moved up by 24 bits.
    for (std::size_t i = 0; i < bytes->size() && i < 4; ++i)
        number |= static_cast<std::uint32_t>((*bytes)[i]) << (8 * i);
    out = number;
    return true;
}
