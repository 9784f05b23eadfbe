#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>
#include <xcb/xcb.h>

namespace vexa::testing {

/// A connection to an X display for looking at the windows a program maps and for typing into
/// them, as a user without a window manager would.
class DisplayClient {
public:
    explicit DisplayClient(const std::string& displayName);
    ~DisplayClient();
    DisplayClient(const DisplayClient&) = delete;
    DisplayClient& operator=(const DisplayClient&) = delete;

    struct Window {
        xcb_window_t id = 0;
        std::string title;             ///< _NET_WM_NAME, else WM_NAME
        bool overrideRedirect = false; ///< menus and tooltips
    };
    /// The top-level windows that are mapped and viewable now.
    std::vector<Window> viewableWindows();
    /// Sends a press and a release of the key that types `keysym` to `window`, without modifiers.
    void typeKey(xcb_window_t window, xcb_keysym_t keysym);

private:
    std::string property(xcb_window_t window, xcb_atom_t name);
    xcb_atom_t atom(const char* name);

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
};

/// The TCP ports the process `pid` listens on, read from its open sockets and the system's socket
/// table: how a test learns the port a program took with port 0.
std::vector<std::uint16_t> listeningTcpPorts(pid_t pid);

/// Waits until the process `pid` (a child of ours) has ended, without reaping it; false when it
/// still runs after `timeout`.
bool endsWithin(pid_t pid, std::chrono::milliseconds timeout);

} // namespace vexa::testing
