#include "XEmbedTrayWatch.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <xcb/xcb.h>

namespace vexa {

namespace {

template <typename Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

/// Qt's own connection to the display, or null on a platform other than xcb.
xcb_connection_t* qtConnection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

/// The atom of `name`, or XCB_ATOM_NONE when nobody ever named it (or, with `create`, it could not be made).
xcb_atom_t atomNamed(xcb_connection_t* connection, std::string_view name, bool create) {
    const XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, create ? 0 : 1, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr),
        &std::free);
    return atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
}

} // namespace

bool xembedTrayRuns() {
    xcb_connection_t* connection = qtConnection();
    if (connection == nullptr) {
        return false;
    }
    const int screens = xcb_setup_roots_length(xcb_get_setup(connection));
    for (int screen = 0; screen < screens; ++screen) {
        const xcb_atom_t selection =
            atomNamed(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(screen), false);
        if (selection == XCB_ATOM_NONE) {
            continue; // nobody ever named the selection, so nobody owns it
        }
        const XcbReply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection),
                                          nullptr),
            &std::free);
        if (owner && owner->owner != XCB_NONE) {
            return true;
        }
    }
    return false;
}

XEmbedTrayWatch::XEmbedTrayWatch(QObject* parent) : QObject(parent) {
    xcb_connection_t* connection = qtConnection();
    if (connection == nullptr) {
        return;
    }
    managerAtom_ = atomNamed(connection, "MANAGER", true);
    if (managerAtom_ == XCB_ATOM_NONE) {
        return;
    }
    // The message goes to the root windows' structure-notify listeners: add that to what Qt's
    // connection already listens for there.
    for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem != 0;
         xcb_screen_next(&screen)) {
        const xcb_window_t root = screen.data->root;
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr),
            &std::free);
        const std::uint32_t mask =
            (attributes ? attributes->your_event_mask : 0U) | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_flush(connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

XEmbedTrayWatch::~XEmbedTrayWatch() {
    if (managerAtom_ != XCB_ATOM_NONE && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

bool XEmbedTrayWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || message == nullptr) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) {
        return false;
    }
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format == 32 && client->type == managerAtom_) {
        // Any manager selection may be announced so; the slot asks which area runs. Qt's own tray
        // handles the message too, so it is never taken away from it.
        QMetaObject::invokeMethod(this, &XEmbedTrayWatch::trayStarted, Qt::QueuedConnection);
    }
    return false;
}

} // namespace vexa
