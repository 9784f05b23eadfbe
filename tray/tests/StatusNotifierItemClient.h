#pragma once

#include <QDBusMessage>
#include <QString>
#include <optional>

namespace vexa::testing {

/// What a panel does with a StatusNotifierItem on the session bus, for tests. Each call keeps the
/// calling thread's event loop running until the answer comes (at most a few seconds), so that an
/// item living on that thread can answer.

/// Sends `call` and returns its reply (an invalid message when none came in time).
QDBusMessage callAndWait(const QDBusMessage& call);
/// The title of the item's ToolTip property; nothing when it cannot be read.
std::optional<QString> itemTooltipTitle(const QString& service);
/// Calls Activate, ContextMenu or SecondaryActivate on the item at 10, 20; true when it answered.
bool callItem(const QString& service, const QString& method);

} // namespace vexa::testing
