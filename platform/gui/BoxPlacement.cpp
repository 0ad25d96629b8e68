#include "platform/gui/BoxPlacement.h"
#include "platform/gui/ScreenPlace.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace platform::gui {

QPoint CentredOn(QSize size, const QRect& owner, const QRect& available) {
    const QPoint centre = owner.center();
    int x = centre.x() - (size.width() - 1) / 2;
    int y = centre.y() - (size.height() - 1) / 2;
    x = std::max(std::min(x, available.right() + 1 - size.width()), available.left());
    y = std::max(std::min(y, available.bottom() + 1 - size.height()), available.top());
    return {x, y};
}

void CentreOnOwner(QWidget& box, const QWidget* owner) {
    const QWidget* source = owner ? owner->window() : nullptr;
    if (source == nullptr || !source->isVisible())
        source = QApplication::activeWindow();
    if (source == &box)
        source = nullptr;
    const bool shown = source != nullptr && source->isVisible();
    // The owner's frame where the display server shows it: Qt's record of
    // a window the window manager moved can be stale.
    const QRect frame = shown ? source->frameGeometry().translated(ScreenPlace(*source) -
                                                                   source->geometry().topLeft())
                              : QRect();
    QScreen* screen = shown ? QGuiApplication::screenAt(frame.center()) : nullptr;
    if (screen == nullptr)
        screen = source ? source->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect available = screen->availableGeometry();
    box.move(CentredOn(box.size(), shown ? frame : available, available));
}

} // namespace platform::gui
