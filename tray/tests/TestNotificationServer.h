#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vexa::testing {

/// A minimal org.freedesktop.Notifications server for tests: records what it is asked to show and
/// close, and lets the test expire a notification or click it. Lives on the session-services thread;
/// the recorded calls are readable from any thread, the test actions run on the service's thread.
class TestNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        std::uint32_t id = 0;
        QString appName;
        std::uint32_t replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        int expireTimeoutMs = 0;
        QVariantMap hints;
    };

    std::vector<Shown> shown() const;
    std::vector<std::uint32_t> closeRequests() const;

    /// The notification's time passes: reports it closed as expired.
    void expire(std::uint32_t id);
    /// The user clicks the notification: reports the default action, then the closing it causes.
    void click(std::uint32_t id);

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);

signals:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& actionKey);

private:
    mutable std::mutex mutex_;
    std::vector<Shown> shown_;
    std::vector<std::uint32_t> closeRequests_;
    std::uint32_t nextId_ = 1;
};

} // namespace vexa::testing
