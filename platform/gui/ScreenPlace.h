// Where a top-level window's client area is on the screen, as the display
// server shows it. Under a window manager that moves windows itself (a
// drag handed to it, its own placement), Qt's record of a frameless
// window's place can stay behind or fall to 0,0, which opened menus at the
// screen's corner, centred boxes on where the window used to be and
// brought the window back from the tray elsewhere.
// On X11 the X server is asked; elsewhere (Wayland, offscreen) Qt's record
// is all there is. UI thread only.
#pragma once

#include <QPoint>

class QWidget;

namespace platform::gui {

QPoint ScreenPlace(const QWidget& window);

} // namespace platform::gui
