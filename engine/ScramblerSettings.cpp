#include "engine/ScramblerSettings.h"

namespace engine {
namespace {

ScrambleKey KeyOrDefault(const std::string& text, const char* fallback,
                         const std::array<std::uint32_t, 4>& addends) {
    ScrambleKey key;
    if (!MakeScrambleKey(text, addends, key)) {
        MakeScrambleKey(fallback, addends, key);
    }
    return key;
}

} // namespace

ScramblerKeys MakeScramblerKeys(const ScramblerSettings& settings) {
    return {KeyOrDefault(settings.rtpKey, kDefaultRtpKeyText, settings.addends),
            KeyOrDefault(settings.rtcpKey, kDefaultRtcpKeyText, settings.addends)};
}

} // namespace engine
