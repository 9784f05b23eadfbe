/*
 * Bundles a new notify-icon shell, a new desktop and a pause that blocks the calling thread, event
 * loop included.
 */
#include "QtNotifyIconShell.h"
#include "QtTrayDesktop.h"
#include "TrayServices.h"

#include <thread>

namespace vexa {

TrayServices qtTrayServices() {
    TrayServices services;
    services.shell = std::make_shared<QtNotifyIconShell>();
    services.desktop = std::make_shared<QtTrayDesktop>();
    services.pause = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
    return services;
}

} // namespace vexa
