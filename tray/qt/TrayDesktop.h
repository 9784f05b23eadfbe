#pragma once

#include <QPoint>
#include <chrono>
#include <functional>
#include <memory>

class QMenu;
class QWidget;

namespace vexa {

/// A running single-click wait; destroying it cancels the wait, so its callback never runs afterwards.
class ClickWait {
public:
    virtual ~ClickWait() = default;
};

/// What the callback window needs from the desktop: cursor, double-click time, the active window,
/// the foreground request, menus and the single-click wait. Tests put a recording fake in its place.
class TrayDesktop {
public:
    virtual ~TrayDesktop() = default;

    /// The cursor's position in screen coordinates.
    virtual QPoint cursorPos() const = 0;
    /// The longest time between the two clicks of a double click, in milliseconds.
    virtual int doubleClickTimeMs() const = 0;
    /// The application's active top-level window, or null.
    virtual QWidget* activeForm() const = 0;
    /// Asks for `form` to become the foreground window.
    virtual void bringToForeground(QWidget* form) = 0;
    /// Handles the events waiting in the application's queue.
    virtual void processPendingMessages() = 0;
    /// Opens `menu` at `screenPos`.
    virtual void popupMenu(QMenu* menu, QPoint screenPos) = 0;
    /// Calls `done` once on the main thread after `delay`, unless the returned wait is destroyed first.
    virtual std::unique_ptr<ClickWait> startClickWait(std::chrono::milliseconds delay,
                                                      std::function<void()> done) = 0;
};

} // namespace vexa
