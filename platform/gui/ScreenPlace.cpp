#include "platform/gui/ScreenPlace.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

} // namespace

namespace platform::gui {

QPoint ScreenPlace(const QWidget& window) {
    const QPoint recorded = window.geometry().topLeft();
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const WId id = window.internalWinId();
    if (x11 == nullptr || x11->connection() == nullptr || id == 0)
        return recorded;
    xcb_connection_t* connection = x11->connection();
    const auto xid = static_cast<xcb_window_t>(id);
    const ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, xid), nullptr));
    if (!geometry)
        return recorded;
    const ReplyPtr<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, xid, geometry->root, 0, 0), nullptr));
    return place ? QPoint(place->dst_x, place->dst_y) : recorded;
}

} // namespace platform::gui
