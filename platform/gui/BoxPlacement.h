// Where a box (a message box, the About box, a prompt) opens: centred on the
// window it belongs to, placed by us rather than left to the window manager,
// which puts a box whose owner is a frameless window wherever it likes. A
// box whose owner is hidden (a start-up box before the main window shows)
// is centred on the screen. UI thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace platform::gui {

// The top-left of a box of `size` centred on `owner`, moved as little as
// needed to lie inside `available` (a box larger than it keeps its top-left
// corner on the area).
QPoint CentredOn(QSize size, const QRect& owner, const QRect& available);

// Moves box (at its present size) to the centre of owner's window, where the
// display server shows it (ScreenPlace.h), or when there is none or it is
// hidden, of the active window, else of the screen.
void CentreOnOwner(QWidget& box, const QWidget* owner);

} // namespace platform::gui
