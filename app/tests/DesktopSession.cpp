#include "DesktopSession.h"

#include "XvfbServer.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xtest.h>

namespace vexa::testing {

namespace {

// ICCCM's WM_STATE values.
constexpr std::uint32_t kNormalState = 1;
constexpr std::uint32_t kIconicState = 3;

template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
ReplyPtr<Reply> owned(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

} // namespace

DisplayClient::DisplayClient(const std::string& displayName) {
    connection_ = xcb_connect(displayName.c_str(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) {
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot connect to display " + displayName);
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

DisplayClient::~DisplayClient() { xcb_disconnect(connection_); }

xcb_atom_t DisplayClient::atom(const char* name) {
    const auto reply = owned(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::string(name).size()), name),
        nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string DisplayClient::property(xcb_window_t window, xcb_atom_t name) {
    const auto reply = owned(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr));
    if (!reply || reply->format != 8) {
        return {};
    }
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

std::vector<DisplayClient::Window> DisplayClient::viewableWindows() {
    std::vector<Window> windows;
    const auto tree = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree) {
        return windows;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const auto attributes = owned(xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, children[i]), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        Window window;
        window.id = children[i];
        window.overrideRedirect = attributes->override_redirect != 0;
        window.title = title(children[i]);
        windows.push_back(window);
    }
    return windows;
}

std::string DisplayClient::title(xcb_window_t window) {
    std::string text = property(window, atom("_NET_WM_NAME"));
    return text.empty() ? property(window, XCB_ATOM_WM_NAME) : text;
}

xcb_window_t DisplayClient::windowProperty(xcb_window_t window, xcb_atom_t name) {
    const auto reply = owned(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, name, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return XCB_NONE;
    }
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

xcb_window_t DisplayClient::findClientBelow(xcb_window_t parent, const std::string& wanted) {
    const auto tree = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr));
    if (!tree) {
        return XCB_NONE;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const auto attributes = owned(xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, children[i]), nullptr));
        // Qt's client leader window carries the application's name as its title too, but no
        // WM_CLASS; the program's top-level windows do.
        if (attributes && attributes->override_redirect == 0 && title(children[i]) == wanted &&
            !property(children[i], XCB_ATOM_WM_CLASS).empty()) {
            return children[i];
        }
        if (const xcb_window_t found = findClientBelow(children[i], wanted); found != XCB_NONE) {
            return found;
        }
    }
    return XCB_NONE;
}

xcb_window_t DisplayClient::findClient(const std::string& wanted) { return findClientBelow(root_, wanted); }

bool DisplayClient::isViewable(xcb_window_t window) {
    const auto attributes = owned(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

DisplayClient::WmState DisplayClient::wmState(xcb_window_t window) {
    const xcb_atom_t wmStateAtom = atom("WM_STATE");
    const auto reply = owned(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, wmStateAtom, wmStateAtom, 0, 2), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return WmState::Absent;
    }
    switch (*static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()))) {
    case kNormalState:
        return WmState::Normal;
    case kIconicState:
        return WmState::Iconic;
    default:
        return WmState::Withdrawn;
    }
}

void DisplayClient::click(int x, int y) {
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
    for (const std::uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
        xcb_test_fake_input(connection_, type, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    xcb_flush(connection_);
}

std::vector<xcb_window_t> DisplayClient::stackingOrder() {
    const auto reply = owned(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, root_, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 4096),
        nullptr));
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    return {windows, windows + xcb_get_property_value_length(reply.get()) / 4};
}

std::string DisplayClient::windowClass(xcb_window_t window) { return property(window, XCB_ATOM_WM_CLASS); }

xcb_window_t DisplayClient::transientFor(xcb_window_t window) {
    return windowProperty(window, XCB_ATOM_WM_TRANSIENT_FOR);
}

xcb_window_t DisplayClient::activeWindow() { return windowProperty(root_, atom("_NET_ACTIVE_WINDOW")); }

bool DisplayClient::hasInputFocus(xcb_window_t window) {
    const auto focus =
        owned(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    if (!focus) {
        return false;
    }
    for (xcb_window_t at = focus->focus;
         at != XCB_NONE && at != root_ && at != XCB_INPUT_FOCUS_POINTER_ROOT;) {
        if (at == window) {
            return true;
        }
        const auto tree = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, at), nullptr));
        if (!tree) {
            return false;
        }
        at = tree->parent;
    }
    return false;
}

void DisplayClient::sendToRoot(xcb_window_t window, xcb_atom_t type,
                               const std::array<std::uint32_t, 5>& data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (std::size_t i = 0; i < data.size(); ++i) {
        event.data.data32[i] = data[i];
    }
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
}

void DisplayClient::requestClose(xcb_window_t window) {
    // Source indication 2: a pager, which the window manager obeys without question.
    sendToRoot(window, atom("_NET_CLOSE_WINDOW"), {XCB_CURRENT_TIME, 2, 0, 0, 0});
}

void DisplayClient::requestIconify(xcb_window_t window) {
    sendToRoot(window, atom("WM_CHANGE_STATE"), {kIconicState, 0, 0, 0, 0});
}

void DisplayClient::requestActivate(xcb_window_t window) {
    sendToRoot(window, atom("_NET_ACTIVE_WINDOW"), {2, XCB_CURRENT_TIME, 0, 0, 0});
}

xcb_window_t DisplayClient::selectionOwner(const char* selection) {
    const auto reply = owned(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, atom(selection)), nullptr));
    return reply ? reply->owner : static_cast<xcb_window_t>(XCB_NONE);
}

xcb_window_t DisplayClient::supportingWmCheck() {
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    const xcb_window_t window = windowProperty(root_, check);
    return window != XCB_NONE && windowProperty(window, check) == window ? window : XCB_NONE;
}

xcb_window_t DisplayClient::createWindow(const std::string& wanted) {
    const xcb_window_t window = xcb_generate_id(connection_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const std::uint32_t background = screen->white_pixel;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 40, 40, 200, 120, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wanted.size()), wanted.data());
    xcb_map_window(connection_, window);
    xcb_flush(connection_);
    return window;
}

DisplayClient::Rect DisplayClient::rootGeometry(xcb_window_t window) {
    const auto geometry =
        owned(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    const auto translated = owned(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
    if (!geometry || !translated) {
        return {};
    }
    return Rect{translated->dst_x, translated->dst_y, geometry->width, geometry->height};
}

std::vector<xcb_window_t> DisplayClient::viewableOverrideRedirect() {
    std::vector<xcb_window_t> found;
    for (const Window& window : viewableWindows()) {
        if (window.overrideRedirect) {
            found.push_back(window.id);
        }
    }
    return found;
}

void DisplayClient::typeKey(xcb_window_t window, xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    const auto mapping = owned(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr));
    if (!mapping) {
        throw std::runtime_error("no keyboard mapping");
    }
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    xcb_keycode_t keycode = 0;
    for (int code = 0; code < count && keycode == 0; ++code) {
        if (symbols[code * mapping->keysyms_per_keycode] == keysym) {
            keycode = static_cast<xcb_keycode_t>(setup->min_keycode + code);
        }
    }
    if (keycode == 0) {
        throw std::runtime_error("no key types that symbol");
    }
    for (const std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = keycode;
        event.time = XCB_CURRENT_TIME;
        event.root = root_;
        event.event = window;
        event.child = XCB_NONE;
        event.same_screen = 1;
        xcb_send_event(connection_, 0, window,
                       type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(connection_);
}

std::vector<std::uint16_t> listeningTcpPorts(pid_t pid) {
    const std::string process = "/proc/" + std::to_string(pid);
    // The process's sockets: its descriptors that link to "socket:[INODE]".
    std::set<std::string> inodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(process + "/fd", error)) {
        // A descriptor the process closes while it is listed is simply gone: not a failure.
        std::error_code gone;
        const std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
        if (!gone && target.starts_with("socket:[") && target.ends_with("]")) {
            inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    if (error) {
        throw std::runtime_error("cannot read the descriptors of " + process + ": " + error.message());
    }
    // Rows of the IPv4 table: "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout
    // inode ...", the port in hexadecimal after the address, state 0A for listening.
    std::vector<std::uint16_t> ports;
    std::ifstream table(process + "/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        const std::size_t colon = local.find(':');
        if (state == "0A" && colon != std::string::npos && inodes.contains(inode)) {
            ports.push_back(static_cast<std::uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16)));
        }
    }
    return ports;
}

bool endsWithin(pid_t pid, std::chrono::milliseconds timeout) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        throw std::runtime_error("pidfd_open failed");
    }
    pollfd readable{fd, POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(timeout.count()));
    ::close(fd);
    return ready == 1;
}

bool prepareUnknownDesktopSession() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr || *bus == '\0') {
        std::fprintf(stderr, "run this test under dbus-run-session\n");
        return false;
    }
    for (const char* variable :
         {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
          "GNOME_DESKTOP_SESSION_ID", "QT_QPA_PLATFORMTHEME", "SESSION_MANAGER"}) {
        unsetenv(variable);
    }
    return true;
}

int runTestsOnPrivateDisplay(int argc, char** argv, XvfbServer*& display) {
    if (!prepareUnknownDesktopSession()) {
        return 1;
    }
    QCoreApplication app(argc, argv);
    XvfbServer xvfb(XvfbServer::Options{800, 600, 24, true});
    display = &xvfb;
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    display = nullptr;
    return result;
}

} // namespace vexa::testing
