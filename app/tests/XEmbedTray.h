#pragma once

#include "DesktopSession.h"

#include <map>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace vexa::testing {

/// A notification area of the XEmbed kind (the freedesktop system tray protocol) for tests: it
/// owns _NET_SYSTEM_TRAY_S0 and embeds every icon that asks to dock into a strip at a fixed place on
/// the screen, as a panel does. It also watches the override-redirect windows that programs map
/// (balloons among them) and records where each one was when it appeared.
class XEmbedTray {
public:
    /// Claims the tray selection on `display`; the strip's top-left corner is at `x`, `y`.
    XEmbedTray(const std::string& display, int x, int y);
    ~XEmbedTray();
    XEmbedTray(const XEmbedTray&) = delete;
    XEmbedTray& operator=(const XEmbedTray&) = delete;

    /// Handles what has arrived: embeds icons that asked to dock and records mapped windows.
    void dispatch();

    /// The icons embedded so far, in the order they docked.
    const std::vector<xcb_window_t>& icons() const { return icons_; }
    /// Where each override-redirect window other than the tray's own was when it was mapped, in
    /// the order they were mapped.
    const std::vector<DisplayClient::Rect>& mappedPopups() const { return mappedPopups_; }
    /// The place of the icon embedded `index`-th, in root coordinates.
    DisplayClient::Rect iconRect(std::size_t index) const;

    static constexpr int kIconSize = 22;

private:
    void dock(xcb_window_t icon);
    xcb_atom_t atom(const char* name);

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t manager_ = 0;
    xcb_window_t strip_ = 0;
    int x_ = 0;
    int y_ = 0;
    xcb_atom_t opcode_ = 0;
    std::vector<xcb_window_t> icons_;
    struct Known {
        DisplayClient::Rect rect;
        bool overrideRedirect = false;
    };
    std::map<xcb_window_t, Known> known_;
    std::vector<DisplayClient::Rect> mappedPopups_;
};

} // namespace vexa::testing
