/*
 * Records the items that register on the bus and announces them by signal, with a mutex guarding
 * the list for readers on other threads.
 */
#include "TestStatusNotifierWatcher.h"

namespace vexa::testing {

QStringList TestStatusNotifierWatcher::registeredStatusNotifierItems() const {
    const std::lock_guard lock(mutex_);
    return items_;
}

void TestStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service,
                                                           const QDBusMessage& message) {
    // An item that sends "/StatusNotifierItem" from the connection ":1.42" is recorded as ":1.42".
    const QString name = service.startsWith(QLatin1Char('/')) ? message.service() : service;
    {
        const std::lock_guard lock(mutex_);
        items_.append(name);
    }
    emit StatusNotifierItemRegistered(name);
}

void TestStatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) {
    emit StatusNotifierHostRegistered();
}

} // namespace vexa::testing
