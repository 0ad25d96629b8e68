#include "platform/gui/DisplayPlatform.h"

#include <cstdlib>

namespace platform::gui {

void PreferX11Display() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    if ((chosen == nullptr || *chosen == '\0') && display != nullptr && *display != '\0')
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
}

} // namespace platform::gui
