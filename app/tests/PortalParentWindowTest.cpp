// The name a desktop portal gets for the program's window, on a real X server: it must name the
// very X window that Qt made for the widget.
#include "PortalParentWindow.h"

#include "XvfbServer.h"

#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>

namespace vexa {
namespace {

/// The WM_NAME of X window `window` on `display`, read over a connection of the test's own.
std::string windowName(const std::string& display, xcb_window_t window) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    std::string name;
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256);
        if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
            name.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply)));
            std::free(reply);
        }
    }
    xcb_disconnect(connection);
    return name;
}

TEST(PortalParentWindow, NamesTheWidgetsXWindowInHex) {
    testing::XvfbServer xvfb;
    ::setenv("DISPLAY", xvfb.displayName().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "vexa_portal_parent_window_test";
    char* argv[] = {name, nullptr};
    {
        QApplication application(argc, argv);
        const std::string titles[] = {"first window",
                                      "second window"}; // Latin: WM_NAME holds them as they are
        for (const std::string& title : titles) {
            QWidget window;
            window.setWindowTitle(QString::fromStdString(title));
            window.show();
            const std::string parent = portalParentWindow(window);
            ASSERT_TRUE(parent.starts_with("x11:")) << parent;
            const std::string hex = parent.substr(4);
            EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << parent;
            QApplication::sync();
            EXPECT_EQ(windowName(xvfb.displayName(), static_cast<xcb_window_t>(std::stoul(hex, nullptr, 16))),
                      title)
                << parent << " is not the widget's window";
        }
    }
}

} // namespace
} // namespace vexa
