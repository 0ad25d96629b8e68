// Which Qt platform plugin the program runs on. Shaped windows, absolute
// window positions and the notifier need X11, so on a Wayland desktop the
// program runs through XWayland. Call before the QApplication is built.
#pragma once

namespace platform::gui {

// Sets QT_QPA_PLATFORM=xcb when the variable is unset and DISPLAY names an
// X server; an explicit QT_QPA_PLATFORM (offscreen in tests) is left alone.
void PreferX11Display();

} // namespace platform::gui
