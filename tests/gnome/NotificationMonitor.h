#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace vexa::testing {

/// A notification as a program asked the desktop's server for it.
struct Notified {
    std::string appIcon;
    std::string body;
    std::string desktopEntry; ///< the "desktop-entry" hint, or ""
};

/// Watches the session bus for the Notify calls programs make to org.freedesktop.Notifications, as
/// dbus-monitor does (the bus lets root or the bus's own user become a monitor).
class NotificationMonitor {
public:
    /// Connects and becomes a monitor. Throws std::runtime_error.
    NotificationMonitor();
    ~NotificationMonitor();
    NotificationMonitor(const NotificationMonitor&) = delete;
    NotificationMonitor& operator=(const NotificationMonitor&) = delete;

    /// The notifications asked for so far, once there are at least `count` or `wait` has passed.
    std::vector<Notified> waitFor(std::size_t count, std::chrono::milliseconds wait);

private:
    struct Filter;

    GDBusConnection* connection_ = nullptr;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Notified> notified_;
};

} // namespace vexa::testing
