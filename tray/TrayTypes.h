#pragma once

#include <Qt>
#include <cstdint>
#include <functional>

namespace vexa {

class TTrayIcon;

/// The icon drawn in a balloon; the ordinal is sent unchanged as the record's balloon icon flags.
enum class TBalloonInfoIconFlag : std::uint8_t { biifNone = 0, biifInfo = 1, biifWarning = 2, biifError = 3 };

/// How long a balloon stays, in seconds; callers keep it within kMinBalloonTimeout..kMaxBalloonTimeout.
using TBalloonTimeout = std::uint8_t;
inline constexpr TBalloonTimeout kMinBalloonTimeout = 10;
inline constexpr TBalloonTimeout kMaxBalloonTimeout = 60;
inline constexpr TBalloonTimeout kDefaultBalloonTimeout = 10;

/// An event with only its sender (always the TTrayIcon).
using TNotifyEvent = std::function<void(TTrayIcon* sender)>;
/// A button pressed or released over the icon. `shift` holds only that button; X and Y are the
/// cursor's screen position while the notification is handled.
using TMouseEvent =
    std::function<void(TTrayIcon* sender, Qt::MouseButton button, Qt::MouseButtons shift, int X, int Y)>;
/// The mouse moved over the icon; `shift` is always empty.
using TMouseMoveEvent = std::function<void(TTrayIcon* sender, Qt::MouseButtons shift, int X, int Y)>;

} // namespace vexa
