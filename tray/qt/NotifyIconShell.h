#pragma once

#include "NotifyIconData.h"

#include <cstdint>

class QMenu;

namespace vexa {

/// The notification-area service: takes add, modify and delete requests for icons identified by
/// (window, id) and reports mouse and balloon notifications to each icon's window.
class NotifyIconShell {
public:
    virtual ~NotifyIconShell() = default;

    /// Makes one request with `data`; true on success, otherwise lastError() says why.
    virtual bool notifyIcon(NotifyIconMessage message, const NotifyIconData& data) = 0;
    /// The shell's major version; kFirstBalloonVersion or more means balloons and hidden state.
    virtual std::uint16_t shellVersion() const = 0;
    /// True when a timed-out add is worth retrying (the shell may still be starting).
    virtual bool timeoutRetry() const = 0;
    /// The reason of the last failed request.
    virtual ShellError lastError() const = 0;
    /// Hands the panel the icon's menu, for panels that show an item's menu themselves (a
    /// StatusNotifierItem's exported com.canonical.dbusmenu); null withdraws it. Shells whose
    /// panels ask the program to open its menu ignore it.
    virtual void exportMenu(TCallbackWindow* /*window*/, std::int32_t /*id*/, QMenu* /*menu*/) {}
    /// True while the shell holds the icon without a place: a shell whose notification area may
    /// appear after the program (a panel that registers a moment after login) takes an add made
    /// while there is none, keeps the icon's picture, tooltip, state and menu, places it when an
    /// area appears and then reports tray_notification::kIconPlaced to the icon's window.
    virtual bool waitingForArea(const TCallbackWindow* /*window*/, std::int32_t /*id*/) const {
        return false;
    }
};

} // namespace vexa
