#include "X11WindowClass.h"

#include "CallbackGuard.h"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>
#include <xcb/xcb.h>

namespace vexa {

bool X11WindowClass::eventFilter(QObject* watched, QEvent* event) {
    // An event filter is called from Qt's event loop: nothing may pass through it. On a failure the
    // window keeps Qt's own class.
    guardedCallback(
        [&] {
            if (event->type() != QEvent::PlatformSurface ||
                static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() !=
                    QPlatformSurfaceEvent::SurfaceCreated ||
                QGuiApplication::platformName() != QLatin1String("xcb")) {
                return;
            }
            auto* window = qobject_cast<QWindow*>(watched);
            const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
            xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
            if (window == nullptr || !window->isTopLevel() || connection == nullptr) {
                return;
            }
            // Both names with their NULs: sizeof counts the string's own final one.
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                                XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof(kX11WindowClass),
                                kX11WindowClass);
        },
        [](const std::string&) {});
    return false;
}

} // namespace vexa
