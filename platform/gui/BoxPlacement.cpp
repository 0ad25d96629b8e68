#include "platform/gui/BoxPlacement.h"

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
    QScreen* screen = source ? source->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect available = screen->availableGeometry();
    const QRect area = source && source->isVisible() ? source->frameGeometry() : available;
    box.move(CentredOn(box.size(), area, available));
}

} // namespace platform::gui
