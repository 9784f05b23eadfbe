/*
 * Runs the watcher and the notification server on a private thread with a named bus connection.
 * The constructor moves both objects there, starts the thread and registers the chosen services
 * from within it; the destructor undoes this in reverse and then joins the thread. Both steps
 * block the caller until the thread has done them.
 */
#include "TestSessionServices.h"

#include <QDBusConnection>
#include <stdexcept>

namespace vexa::testing {

namespace {
const QString kConnectionName = QStringLiteral("vexa-test-session-services");
}

TestSessionServices::TestSessionServices(Served served)
    : panelServed_(served != Served::NotificationsOnly), notificationsServed_(served != Served::PanelOnly) {
    // Made without a parent, because an object with a parent cannot be moved to another thread;
    // this class deletes both itself.
    watcher_ = new TestStatusNotifierWatcher;
    notifications_ = new TestNotificationServer;
    watcher_->moveToThread(&thread_);
    notifications_->moveToThread(&thread_);
    thread_.start();
    bool registered = false;
    QMetaObject::invokeMethod(
        watcher_,
        [this, &registered] {
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName);
            const auto exported = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                  QDBusConnection::ExportAllProperties;
            // A service that is not wanted counts as registered, so PanelOnly succeeds without the
            // notification name. The object is registered before the name, so a client that sees
            // the name finds the object there.
            const bool panel =
                !panelServed_ ||
                (bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher_, exported) &&
                 bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
            const bool notifications = !notificationsServed_ ||
                                       (bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                                           notifications_, exported) &&
                                        bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
            registered = bus.isConnected() && panel && notifications;
        },
        Qt::BlockingQueuedConnection);
    if (!registered) {
        // The destructor does not run when a constructor throws, so the cleanup happens here. The
        // thread is stopped first, which allows deleting its objects from this one.
        thread_.quit();
        thread_.wait();
        delete watcher_;
        delete notifications_;
        throw std::runtime_error("could not register the test services on the session bus");
    }
}

TestSessionServices::~TestSessionServices() {
    QMetaObject::invokeMethod(
        watcher_,
        [this] {
            // Finds the connection opened in the constructor by its name.
            QDBusConnection bus(kConnectionName);
            if (notificationsServed_) {
                bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
                bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
            }
            if (panelServed_) {
                bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
                bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
            }
            // Both objects are deleted on the thread they live on, while it is still running.
            delete notifications_;
            delete watcher_;
            QDBusConnection::disconnectFromBus(kConnectionName);
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

} // namespace vexa::testing
