#include "engine/sip/SipMethodMap.h"

#include <array>
#include <utility>

int CSipMethodMap::Index(const char* method) {
    if (!method) {
        return kNotFound;
    }
    static constexpr std::array<std::pair<std::string_view, int>, 8> kMethods = {{
        {"INVITE", kInvite},
        {"REGISTER", kRegister},
        {"BYE", kBye},
        {"CANCEL", kCancel},
        {"OPTIONS", kOptions},
        {"INFO", kInfo},
        {"ACK", kAck},
        {"NOTIFY", kNotify},
    }};
    const std::string_view name(method);
    for (const auto& [known, index] : kMethods) {
        if (name == known) {
            return index;
        }
    }
    return kNotFound;
}

bool CSipTextHelper::ReplaceFirst(std::string& text, std::string_view pattern,
                                  std::string_view replacement) {
    if (pattern.empty()) {
        return false;
    }
    const std::size_t at = text.find(pattern);
    if (at == std::string::npos) {
        return false;
    }
    text.replace(at, pattern.size(), replacement);
    return true;
}
