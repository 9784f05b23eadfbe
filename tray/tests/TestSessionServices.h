#pragma once

#include "TestNotificationServer.h"
#include "TestStatusNotifierWatcher.h"

#include <QThread>
#include <memory>

namespace vexa::testing {

/// The desktop's side of the session bus for tests: a StatusNotifierWatcher and a notification
/// server on a thread and a bus connection of their own, so that they answer while the main thread
/// waits in a blocking call. Registered on construction, gone with the object. A desktop with only
/// one of them has the other made but not registered on the bus.
class TestSessionServices {
public:
    enum class Served { PanelAndNotifications, PanelOnly, NotificationsOnly };
    explicit TestSessionServices(Served served = Served::PanelAndNotifications);
    ~TestSessionServices();
    TestSessionServices(const TestSessionServices&) = delete;
    TestSessionServices& operator=(const TestSessionServices&) = delete;

    TestStatusNotifierWatcher& watcher() { return *watcher_; }
    TestNotificationServer& notifications() { return *notifications_; }

private:
    QThread thread_;
    TestStatusNotifierWatcher* watcher_ = nullptr;
    TestNotificationServer* notifications_ = nullptr;
    bool panelServed_ = true;
    bool notificationsServed_ = true;
};

} // namespace vexa::testing
