#pragma once

#include <QDBusMessage>
#include <QString>
#include <optional>
#include <vector>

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
/// A string property of the item (Title, Id, Status, or the Menu object path); nothing when it
/// cannot be read.
std::optional<QString> itemProperty(const QString& service, const QString& name);

/// One entry of a menu exported over com.canonical.dbusmenu, as a panel reads it.
struct ExportedMenuEntry {
    int id = 0;
    QString label; ///< with dbusmenu's "_" accelerator marks
    bool enabled = true;
    bool visible = true;
    bool separator = false;
};
/// The top level of the item's exported menu (GetLayout on its Menu path); empty when there is none.
std::vector<ExportedMenuEntry> exportedMenu(const QString& service);
/// Sends the "clicked" event for entry `id` of the item's exported menu, as a panel does when the
/// user picks it; true when the item answered.
bool clickExportedMenuEntry(const QString& service, int id);

} // namespace vexa::testing
