#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>
#include <xcb/xcb.h>

namespace vexa::testing {

/// A connection to an X display for looking at the windows a program maps and for typing into
/// them, and for asking a window manager what a pager or taskbar asks of it.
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

    /// The ICCCM state a window manager gives a client window in its WM_STATE property.
    enum class WmState { Absent, Withdrawn, Normal, Iconic };
    /// A top-level window of a program anywhere in the tree, mapped or not: titled `title`, with a
    /// WM_CLASS, and not override-redirect; 0 when there is none. Under a window manager client
    /// windows sit inside its frames.
    xcb_window_t findClient(const std::string& title);
    /// True while `window` and all its ancestors are mapped.
    bool isViewable(xcb_window_t window);
    WmState wmState(xcb_window_t window);
    /// The root window's _NET_ACTIVE_WINDOW, or 0.
    xcb_window_t activeWindow();
    /// True while the keyboard focus is on `window` or one of its descendants.
    bool hasInputFocus(xcb_window_t window);
    /// A pager's close request (_NET_CLOSE_WINDOW): the window manager sends the window the
    /// WM_DELETE_WINDOW of its title bar's close button.
    void requestClose(xcb_window_t window);
    /// A taskbar's minimise request: WM_CHANGE_STATE to IconicState.
    void requestIconify(xcb_window_t window);
    /// A pager's activation request (_NET_ACTIVE_WINDOW from a pager, which no focus rule refuses).
    void requestActivate(xcb_window_t window);
    /// The owner of a selection (WM_S0, _NET_SYSTEM_TRAY_S0), or 0.
    xcb_window_t selectionOwner(const char* selection);
    /// The window named by the root's _NET_SUPPORTING_WM_CHECK when it names itself the same
    /// way, as a running EWMH window manager's check window does; 0 otherwise.
    xcb_window_t supportingWmCheck();
    /// A plain top-level window titled `title`, mapped at once; it goes with the connection.
    xcb_window_t createWindow(const std::string& title);
    /// A press and release of the first pointer button at (`x`, `y`) of the root, through the XTest
    /// extension, as the user's click: the window manager sees it as it sees a real one.
    void click(int x, int y);
    /// The client windows from bottom to top, as the window manager stacks them
    /// (_NET_CLIENT_LIST_STACKING); empty without one.
    std::vector<xcb_window_t> stackingOrder();
    /// WM_CLASS as its bytes (instance NUL class NUL), or "" when it has none.
    std::string windowClass(xcb_window_t window);
    /// WM_TRANSIENT_FOR: the window `window` belongs to, or 0.
    xcb_window_t transientFor(xcb_window_t window);
    /// The rectangle of `window` in root coordinates.
    struct Rect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    Rect rootGeometry(xcb_window_t window);
    /// Every viewable override-redirect window (menus, tooltips, balloons) directly below the root.
    std::vector<xcb_window_t> viewableOverrideRedirect();

    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }
    xcb_atom_t atom(const char* name);

private:
    std::string property(xcb_window_t window, xcb_atom_t name);
    std::string title(xcb_window_t window);
    xcb_window_t windowProperty(xcb_window_t window, xcb_atom_t name);
    xcb_window_t findClientBelow(xcb_window_t parent, const std::string& title);
    void sendToRoot(xcb_window_t window, xcb_atom_t type, const std::array<std::uint32_t, 5>& data);

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
};

/// The TCP ports the process `pid` listens on, read from its open sockets and the system's socket
/// table: how a test learns the port a program took with port 0.
std::vector<std::uint16_t> listeningTcpPorts(pid_t pid);

/// Waits until the process `pid` (a child of ours) has ended, without reaping it; false when it
/// still runs after `timeout`.
bool endsWithin(pid_t pid, std::chrono::milliseconds timeout);

/// Readies this test process, before Qt starts, for the session bus dbus-run-session gave it:
/// clears the variables that name a desktop, so that the program's tray (StatusNotifierItem through
/// Qt's generic theme) and any window manager see an unknown one. False, with a message, when no
/// session bus was given.
bool prepareUnknownDesktopSession();

class XvfbServer;

/// The main function of a test program of the desktop program on X11: in an unknown desktop session
/// (see above), with Qt's event loop, runs every test while `display` points at a private 800x600
/// Xvfb. Returns the tests' result, 1 without a session bus.
int runTestsOnPrivateDisplay(int argc, char** argv, XvfbServer*& display);

} // namespace vexa::testing
