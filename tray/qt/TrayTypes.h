#pragma once

#include "TrayRules.h"

#include <Qt>
#include <cstdint>
#include <functional>
#include <string>

namespace vexa {

class TTrayIcon;

/// An event with only its sender (always the TTrayIcon).
using TNotifyEvent = std::function<void(TTrayIcon* sender)>;
/// A button pressed or released over the icon. `shift` holds only that button; X and Y are the
/// cursor's screen position while the notification is handled.
using TMouseEvent =
    std::function<void(TTrayIcon* sender, Qt::MouseButton button, Qt::MouseButtons shift, int X, int Y)>;
/// The mouse moved over the icon; `shift` is always empty.
using TMouseMoveEvent = std::function<void(TTrayIcon* sender, Qt::MouseButtons shift, int X, int Y)>;
/// A failure caught where the event loop called in, with its message (UTF-8).
using TFailureEvent = std::function<void(TTrayIcon* sender, const std::string& message)>;

} // namespace vexa
