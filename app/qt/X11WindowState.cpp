#include "X11WindowState.h"

#include <QGuiApplication>
#include <QWindow>
#include <array>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace vexa {

namespace {

// WM_HINTS as ICCCM lays it out: nine 32-bit fields, of which the flags and the initial state
// matter here.
constexpr std::size_t kHintsFields = 9;
constexpr std::size_t kFlags = 0;
constexpr std::size_t kInitialState = 2;
constexpr std::uint32_t kStateHint = 1U << 1;
constexpr std::uint32_t kNormalState = 1;

} // namespace

void setInitialStateNormal(QWindow* window) {
    // Only the xcb platform's windows are X11 windows; others (offscreen among them) may answer the
    // X11 interface all the same, with a display of their own or none.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || window == nullptr ||
        window->handle() == nullptr) {
        return;
    }
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    std::array<std::uint32_t, kHintsFields> hints{};
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kHintsFields),
            nullptr),
        &std::free);
    if (reply && reply->format == 32) {
        const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4;
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        std::copy(values, values + std::min(length, kHintsFields), hints.begin());
    }
    if ((hints[kFlags] & kStateHint) != 0 && hints[kInitialState] == kNormalState) {
        return;
    }
    hints[kFlags] |= kStateHint;
    hints[kInitialState] = kNormalState;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        kHintsFields, hints.data());
    xcb_flush(connection);
}

} // namespace vexa
