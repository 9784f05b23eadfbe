#pragma once

#include <QAction>
#include <QString>
#include <functional>

class QAbstractButton;

namespace vexa {

/// Runs an action's handler: called with the action when a bound control is clicked.
using ActionExecutor = std::function<void(QAction* action)>;

/// Binds `button` to `action` as a button's action link does: the button is enabled exactly while
/// the action is, a click goes to `execute`, the button takes the action's caption now only when
/// its own caption is empty, and a later caption change reaches it only when its caption equals
/// the action's previous caption exactly.
void linkButton(QAbstractButton* button, QAction* action, ActionExecutor execute);

/// Binds the menu entry `item` to `action` as a menu item's action link does: enabled with the
/// action, a click goes to `execute`, the caption is taken when empty, and a later caption change
/// reaches the item when its caption equals the previous one without regard to case and "&".
void linkMenuItem(QAction* item, QAction* action, ActionExecutor execute);

/// Whether two captions are the same to a menu item's link: case and "&" do not count.
bool sameMenuCaption(const QString& first, const QString& second);

} // namespace vexa
