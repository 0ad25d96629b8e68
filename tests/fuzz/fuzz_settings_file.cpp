// Any bytes as a settings file: parsing never crashes, and what parses
// formats to a file that parses to the same values without errors.
#include "platform/SettingsFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> errors;
    platform::SettingsTree tree =
        platform::ParseSettingsFile(text, platform::Hive::CurrentUser, errors);
    std::string formatted = platform::FormatSettingsFile(tree, platform::Hive::CurrentUser);
    std::vector<std::string> again;
    if (platform::ParseSettingsFile(formatted, platform::Hive::CurrentUser, again) != tree ||
        !again.empty())
        std::abort();
    return 0;
}
