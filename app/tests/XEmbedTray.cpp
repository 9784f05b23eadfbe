/*
 * Plays the manager side of the system tray protocol over an xcb connection of its own. The
 * constructor selects root window events, creates the strip and the selection owner, then
 * announces the tray; after that nothing happens until the caller runs dispatch(), which drains
 * the queued events and passes dock requests to dock(). The known_ map links the event handlers:
 * creation adds a top-level window, configuration updates its rectangle, mapping reads it to
 * record a popup, and destruction or docking removes it.
 */
#include "XEmbedTray.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace vexa::testing {

namespace {

constexpr std::uint32_t kRequestDock = 0;
constexpr std::uint32_t kEmbeddedNotify = 0;
constexpr std::uint32_t kXEmbedVersion = 0;
// Makes the strip 4 * 22 = 88 pixels wide; the fourth icon starts at 66 and fills the last slot.
constexpr int kStripSlots = 4;

// Only queues the event: nothing is sure to reach the server until the caller flushes the
// connection.
void sendClientMessage(xcb_connection_t* connection, xcb_window_t destination, std::uint32_t mask,
                       xcb_window_t window, xcb_atom_t type, const std::array<std::uint32_t, 5>& data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (std::size_t i = 0; i < data.size(); ++i) {
        event.data.data32[i] = data[i];
    }
    xcb_send_event(connection, 0, destination, mask, reinterpret_cast<const char*>(&event));
}

} // namespace

XEmbedTray::XEmbedTray(const std::string& display, int x, int y) : x_(x), y_(y) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) {
        // A failed xcb_connect still returns an object that has to be released, and the destructor
        // does not run when the constructor throws.
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot connect to display " + display);
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    root_ = screen->root;
    opcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");

    // Structure changes below the root tell where popups appear.
    const std::uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Selected before the strip exists, so the strip's own creation and mapping are reported too,
    // and dispatch() has to leave it out. Windows created earlier never enter known_, so mapping
    // them later records nothing.
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &rootMask);

    // The values must follow the order of the mask bits: background pixel first, then
    // override-redirect, which keeps a window manager from placing or framing the strip.
    const std::array<std::uint32_t, 2> stripValues{screen->black_pixel, 1};
    strip_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, strip_, root_, static_cast<std::int16_t>(x_),
                      static_cast<std::int16_t>(y_), kIconSize * kStripSlots, kIconSize, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, stripValues.data());
    xcb_map_window(connection_, strip_);

    manager_ = xcb_generate_id(connection_);
    // Never mapped: it exists to own the selection and to be the window that dock requests name.
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, manager_, root_, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const std::uint32_t horizontal = 0;
    // Set before the selection is claimed, so a client that finds the owner can already read the
    // orientation.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, manager_, atom("_NET_SYSTEM_TRAY_ORIENTATION"),
                        XCB_ATOM_CARDINAL, 32, 1, &horizontal);
    const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
    xcb_set_selection_owner(connection_, manager_, selection, XCB_CURRENT_TIME);
    // Clients waiting for a tray learn of it from the MANAGER message on the root window.
    sendClientMessage(connection_, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY, root_, atom("MANAGER"),
                      {XCB_CURRENT_TIME, selection, manager_, 0, 0});
    xcb_flush(connection_);
}

// Closing the connection makes the server destroy the strip, with the icons still inside it, and
// give up the selection.
XEmbedTray::~XEmbedTray() { xcb_disconnect(connection_); }

// Waits for a server round trip and creates the atom if it does not exist yet; a failed request
// gives XCB_ATOM_NONE.
xcb_atom_t XEmbedTray::atom(const char* name) {
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::string(name).size()), name),
            nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

void XEmbedTray::dispatch() {
    // Polling does not block, and it returns null on an empty queue as well as on a broken
    // connection, so the loop ends either way.
    while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
        const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(raw, &std::free);
        // The top bit marks events sent by another client, as dock requests are: a client message
        // then arrives as 33 + 128 = 161, and the mask brings it back to 33.
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(raw);
            if (message->window == manager_ && message->type == opcode_ &&
                message->data.data32[1] == kRequestDock) {
                dock(message->data.data32[2]);
            }
            break;
        }
        case XCB_CREATE_NOTIFY: {
            const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(raw);
            if (created->parent == root_) {
                known_[created->window] = {{created->x, created->y, created->width, created->height},
                                           created->override_redirect != 0};
            }
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configured = reinterpret_cast<const xcb_configure_notify_event_t*>(raw);
            if (const auto found = known_.find(configured->window); found != known_.end()) {
                found->second.rect = {configured->x, configured->y, configured->width, configured->height};
            }
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* mapped = reinterpret_cast<const xcb_map_notify_event_t*>(raw);
            const auto found = known_.find(mapped->window);
            // Uses the last reported rectangle: a window created at 0,0 and moved to 300,40 before
            // mapping is recorded at 300,40. Mapping it again adds another entry.
            if (found != known_.end() && found->second.overrideRedirect && mapped->window != strip_) {
                mappedPopups_.push_back(found->second.rect);
            }
            break;
        }
        case XCB_DESTROY_NOTIFY:
            known_.erase(reinterpret_cast<const xcb_destroy_notify_event_t*>(raw)->window);
            break;
        default:
            break;
        }
    }
}

void XEmbedTray::dock(xcb_window_t icon) {
    // Taken before the icon is added, so the count is its index: with two icons docked, the third
    // goes to 2 * 22 = 44.
    const auto slot = static_cast<std::int16_t>(icons_.size() * kIconSize);
    icons_.push_back(icon);
    // Once inside the strip the icon is no longer a child of the root, whose events would not
    // report its destruction, so its entry would go stale.
    known_.erase(icon);
    xcb_reparent_window(connection_, icon, strip_, slot, 0);
    const std::array<std::uint32_t, 2> size{kIconSize, kIconSize};
    xcb_configure_window(connection_, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size.data());
    sendClientMessage(connection_, icon, XCB_EVENT_MASK_NO_EVENT, icon, atom("_XEMBED"),
                      {XCB_CURRENT_TIME, kEmbeddedNotify, 0, strip_, kXEmbedVersion});
    // Mapped after the reparenting and resizing, so that the icon first shows in its slot.
    xcb_map_window(connection_, icon);
    xcb_flush(connection_);
}

// Computed from the slot layout, not asked of the server, and the index is not checked against
// icons_: with x_ at 100, index 2 gives 144.
DisplayClient::Rect XEmbedTray::iconRect(std::size_t index) const {
    return {x_ + static_cast<int>(index) * kIconSize, y_, kIconSize, kIconSize};
}

} // namespace vexa::testing
