#pragma once

#include "NotifyIconRecord.h"

#include <chrono>
#include <cstdint>

namespace vexa {

/// What TrayIconCore needs of a back end: the notification-area service of its platform, in the
/// manner of Shell_NotifyIcon, and the few facts about the icon's picture that the component's
/// rules depend on. The back end owns the picture and the callback window and adds both to every
/// request; a recording fake stands in for it in tests.
class TrayIconShell {
public:
    virtual ~TrayIconShell() = default;

    /// Makes one request with `record` plus the picture and the callback window; true on success,
    /// otherwise lastError() says why.
    virtual bool notifyIcon(NotifyIconMessage message, const NotifyIconRecord& record) = 0;
    /// The shell's major version; kFirstBalloonVersion or more means balloons and hidden state.
    virtual std::uint16_t shellVersion() const = 0;
    /// True when a timed-out add is worth retrying (the shell may still be starting).
    virtual bool timeoutRetry() const = 0;
    /// The reason of the last failed request.
    virtual ShellError lastError() const = 0;
    /// Whether a picture is there to show (the component's own, its form's or the application's).
    virtual bool hasPicture() const = 0;
    /// Blocks the calling thread between the tries of a timed-out add.
    virtual void pause(std::chrono::milliseconds duration) = 0;
    /// The shell has just taken the icon (an add, or the probe after a timed-out add).
    virtual void iconAdded() {}
};

} // namespace vexa
