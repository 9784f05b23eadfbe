/*
 * Stores the Notify and CloseNotification calls that arrive on the service's thread and emits the
 * protocol's signals when a test expires or clicks a notification. The mutex guards the recorded
 * lists, and tests get copies of them, so they can read while the server keeps recording.
 */
#include "TestNotificationServer.h"

#include <QMetaObject>

namespace vexa::testing {

namespace {
// The closing reasons of the notification protocol.
constexpr uint kExpired = 1;
constexpr uint kDismissed = 2;
constexpr uint kClosedByCall = 3;
} // namespace

std::vector<TestNotificationServer::Shown> TestNotificationServer::shown() const {
    const std::lock_guard lock(mutex_);
    return shown_;
}

std::vector<std::uint32_t> TestNotificationServer::closeRequests() const {
    const std::lock_guard lock(mutex_);
    return closeRequests_;
}

void TestNotificationServer::expire(std::uint32_t id) {
    // Returns once the signal has been emitted on the service's thread. Calling this from that
    // same thread would deadlock, and so would click.
    QMetaObject::invokeMethod(
        this, [this, id] { emit NotificationClosed(id, kExpired); }, Qt::BlockingQueuedConnection);
}

void TestNotificationServer::click(std::uint32_t id) {
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            emit ActionInvoked(id, QStringLiteral("default"));
            emit NotificationClosed(id, kDismissed);
        },
        Qt::BlockingQueuedConnection);
}

QStringList TestNotificationServer::GetCapabilities() {
    // With body markup the client has to escape plain text.
    return {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")};
}

uint TestNotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int expireTimeout) {
    const std::lock_guard lock(mutex_);
    // A replacement keeps its id and uses up no number: a first notification gets 1, replacing 1
    // returns 1, and the next new one gets 2.
    const std::uint32_t id = replacesId != 0 ? replacesId : nextId_++;
    shown_.push_back({id, appName, replacesId, appIcon, summary, body, actions, expireTimeout, hints});
    return id;
}

void TestNotificationServer::CloseNotification(uint id) {
    {
        // The lock ends before the signal, so a directly connected slot may call closeRequests
        // without deadlocking on the mutex.
        const std::lock_guard lock(mutex_);
        closeRequests_.push_back(id);
    }
    emit NotificationClosed(id, kClosedByCall);
}

} // namespace vexa::testing
