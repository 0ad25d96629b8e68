#include "engine/voice/ScramblerSettings.h"

#include "platform/SettingsStore.h"

#include <optional>

namespace engine {
namespace {

constexpr char kSettingsKey[] = "Software\\DEZO\\DEZO";
constexpr const char* kAddendNames[] = {"MediaAddend0", "MediaAddend1", "MediaAddend2",
                                        "MediaAddend3"};

std::optional<platform::SettingValue> Setting(const char* name) {
    return platform::SettingsStore::Instance().GetValue(platform::Hive::CurrentUser, kSettingsKey,
                                                        name);
}

// A key text of exactly 16 single-byte characters, or nothing.
std::optional<std::string> KeyTextSetting(const char* name) {
    const std::optional<platform::SettingValue> value = Setting(name);
    if (!value) {
        return std::nullopt;
    }
    std::string text;
    if (value->type == platform::kSettingString) {
        for (const char16_t unit : platform::SettingText(*value)) {
            if (unit >= 0x80) {
                return std::nullopt;
            }
            text += static_cast<char>(unit);
        }
    } else if (value->type == platform::kSettingBinary) {
        text.assign(value->bytes.begin(), value->bytes.end());
    }
    if (text.size() != kScrambleKeyTextLength) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::uint32_t> DwordSetting(const char* name) {
    const std::optional<platform::SettingValue> value = Setting(name);
    if (!value || value->type != platform::kSettingDword || value->bytes.size() != 4) {
        return std::nullopt;
    }
    const auto& b = value->bytes;
    return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
           (std::uint32_t{b[3]} << 24);
}

ScrambleKey KeyOrDefault(const std::string& text, const char* fallback,
                         const std::array<std::uint32_t, 4>& addends) {
    ScrambleKey key;
    if (!MakeScrambleKey(text, addends, key)) {
        MakeScrambleKey(fallback, addends, key);
    }
    return key;
}

} // namespace

ScramblerSettings ReadScramblerSettings() {
    ScramblerSettings settings;
    if (auto text = KeyTextSetting("MediaRtpKey")) {
        settings.rtpKey = *text;
    }
    if (auto text = KeyTextSetting("MediaRtcpKey")) {
        settings.rtcpKey = *text;
    }
    for (std::size_t i = 0; i < settings.addends.size(); ++i) {
        if (auto addend = DwordSetting(kAddendNames[i])) {
            settings.addends[i] = *addend;
        }
    }
    return settings;
}

ScramblerKeys MakeScramblerKeys(const ScramblerSettings& settings) {
    return {KeyOrDefault(settings.rtpKey, kDefaultRtpKeyText, settings.addends),
            KeyOrDefault(settings.rtcpKey, kDefaultRtcpKeyText, settings.addends)};
}

} // namespace engine
