#pragma once

#include "NotifyIconShell.h"
#include "TrayDesktop.h"

#include <chrono>
#include <functional>
#include <memory>

namespace vexa {

/// The platform services a TTrayIcon works through.
struct TrayServices {
    /// Takes the icon's requests.
    std::shared_ptr<NotifyIconShell> shell;
    /// Serves the shared callback window (used from the component that creates that window).
    std::shared_ptr<TrayDesktop> desktop;
    /// Blocks the calling thread between the tries of a timed-out add.
    std::function<void(std::chrono::milliseconds)> pause;
};

/// The services of a Linux desktop: a QtNotifyIconShell, a QtTrayDesktop and a plain sleep.
TrayServices qtTrayServices();

} // namespace vexa
