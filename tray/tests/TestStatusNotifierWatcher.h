#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <mutex>

namespace vexa::testing {

/// A minimal org.kde.StatusNotifierWatcher for tests: says a host is there and records the items
/// that register. Lives on the session-services thread; readable from any thread.
class TestStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)
public:
    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    /// The bus names of the items registered so far, oldest first.
    QStringList registeredStatusNotifierItems() const;

public slots:
    /// `service` is a bus name or an object path; a path is taken as on the caller's unique name.
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message);
    void RegisterStatusNotifierHost(const QString& service);

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    mutable std::mutex mutex_;
    QStringList items_;
};

} // namespace vexa::testing
