#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

// The notification-area icon's own rules, free of any toolkit: the limits of its texts, what each
// notification of the shell means, how a single click is told from a double click, and how an add
// that timed out is retried. TrayIconCore applies them for every back end.

namespace vexa {

/// The icon drawn in a balloon; the ordinal is sent unchanged as the record's balloon icon flags.
enum class TBalloonInfoIconFlag : std::uint8_t { biifNone = 0, biifInfo = 1, biifWarning = 2, biifError = 3 };

/// How long a balloon stays, in seconds; callers keep it within kMinBalloonTimeout..kMaxBalloonTimeout.
using TBalloonTimeout = std::uint8_t;
inline constexpr TBalloonTimeout kMinBalloonTimeout = 10;
inline constexpr TBalloonTimeout kMaxBalloonTimeout = 60;
inline constexpr TBalloonTimeout kDefaultBalloonTimeout = 10;

/// Sizes of the record, by the layout of the shell version that reads it.
namespace notify_icon_layout {
inline constexpr std::uint32_t kSizeFromVersion5 = 488;  ///< 128-byte tip, state and balloon fields
inline constexpr std::uint32_t kSizeBeforeVersion5 = 88; ///< 64-byte tip, no state, no balloon
inline constexpr std::uint16_t kFirstBalloonVersion = 5; ///< shell version that knows balloons and state
inline constexpr std::size_t kTipMaxBytes = 63;          ///< fits the tip of both layouts with its NUL
inline constexpr std::size_t kInfoTitleMaxBytes = 63;
inline constexpr std::size_t kInfoMaxBytes = 255;
} // namespace notify_icon_layout

/// The notifications a shell reports to the callback window for one icon.
namespace tray_notification {
inline constexpr std::uint32_t kMouseMove = 0x200;
inline constexpr std::uint32_t kLeftButtonDown = 0x201;
inline constexpr std::uint32_t kLeftButtonUp = 0x202;
inline constexpr std::uint32_t kLeftButtonDoubleClick = 0x203;
inline constexpr std::uint32_t kRightButtonDown = 0x204;
inline constexpr std::uint32_t kRightButtonUp = 0x205;
inline constexpr std::uint32_t kRightButtonDoubleClick = 0x206;
inline constexpr std::uint32_t kMiddleButtonDown = 0x207;
inline constexpr std::uint32_t kMiddleButtonUp = 0x208;
inline constexpr std::uint32_t kMiddleButtonDoubleClick = 0x209;
inline constexpr std::uint32_t kBalloonShow = 0x402;
inline constexpr std::uint32_t kBalloonHide = 0x403;
inline constexpr std::uint32_t kBalloonTimeout = 0x404;
inline constexpr std::uint32_t kBalloonUserClick = 0x405;
/// Not a mouse or balloon code: an icon that the shell held while no notification area was there
/// has been placed in one that appeared.
inline constexpr std::uint32_t kIconPlaced = 0x4FF;
} // namespace tray_notification

/// The callback message number every icon's record names (the 200th user message).
inline constexpr std::uint32_t kTrayCallbackMessage = 0x4C8;

// Texts.

/// Bytes that one Unicode code point takes in UTF-8.
std::size_t utf8Length(char32_t codePoint);

/// The longest beginning of the UTF-8 `text` that takes at most `maxBytes` bytes; a cut never
/// falls inside a character (a character that would cross the limit is left out whole). A byte
/// that starts no valid sequence counts as a character of its own.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

// Notifications.

/// The mouse button a notification is about.
enum class TrayButton { None, Left, Right, Middle };

/// The component event a notification leads to.
enum class TrayEvent {
    None, ///< no event: unknown codes and the right and middle double clicks
    MouseMove,
    MouseDown, ///< or the popup menu of that button
    MouseUp,   ///< after the form's activation; a left release without OnMouseUp is a click step
    DoubleClick,
    BalloonShow,
    BalloonHide,
    BalloonTimeout,
    BalloonClick,
    Placed, ///< the icon has been placed in a notification area that appeared after its add
};

struct TrayNotificationMeaning {
    TrayEvent event = TrayEvent::None;
    TrayButton button = TrayButton::None;

    bool operator==(const TrayNotificationMeaning&) const = default;
};

/// What the tray_notification code `notification` means.
TrayNotificationMeaning decodeTrayNotification(std::uint32_t notification);

/// Whether a button press opens that button's popup menu: only the left and right buttons have
/// one, and only while a menu is set and AutoPopup is on.
bool pressOpensMenu(TrayButton button, bool hasMenu, bool autoPopup);

// Single clicks.

/// How much longer than the double-click time a single click waits for its confirmation.
inline constexpr int kSingleClickExtraMs = 50;

/// What a left release does when no OnMouseUp handler takes it.
enum class ClickStep {
    Drop,           ///< no OnClick handler: nothing waits
    EndDoubleClick, ///< the release ends a double click: no click
    Wait,           ///< start the single-click wait; OnClick follows unless a double click comes
};

/// The step of a left release; `clickPending` is the component's flag, which a double click sets,
/// updated here.
ClickStep singleClickStep(bool hasOnClick, bool& clickPending);

/// The wait of a single click for a desktop with `doubleClickTimeMs`.
inline std::chrono::milliseconds singleClickDelay(int doubleClickTimeMs) {
    return std::chrono::milliseconds{doubleClickTimeMs + kSingleClickExtraMs};
}

// Adding the icon.

/// Tries of a timed-out add after the first one, and the pause before each.
inline constexpr int kMaxAddRetries = 5;
inline constexpr std::chrono::milliseconds kAddRetryPause{100};

/// The requests of one add with its retries.
struct AddRequests {
    /// The add request; true when the shell took it.
    std::function<bool()> add;
    /// After a failed add: whether it failed by a time-out that is worth retrying.
    std::function<bool()> timedOut;
    /// A modify request, asked once after the first time-out: a shell that timed out may have
    /// added the icon all the same.
    std::function<bool()> addedAfterAll;
    /// Blocks between tries.
    std::function<void(std::chrono::milliseconds)> pause;
};

/// Adds the icon: the add, and after a time-out up to kMaxAddRetries more, each after
/// kAddRetryPause, with one check after the first pause whether the icon came after all. True
/// when the shell holds the icon; false when it refused (the caller raises the error).
bool addWithTimeoutRetry(const AddRequests& requests);

// Waiting for a notification area.

/// How long a program that finds no notification area at its start waits for one (a panel that
/// registers a moment after the program at login) before it takes the icon for missing.
inline constexpr std::chrono::milliseconds kTrayAreaWait{30000};

/// The wait of a program whose icon found no notification area at its start. The program begins it
/// when its icon waits for an area, reports the area's arrival and asks, whenever its timer fires,
/// what the time means. The clock is the caller's: every call takes the time it happens at, so a
/// timer that fires early (coarse timers may) does not end the wait before its time.
class TrayAreaWait {
public:
    enum class State {
        NotWaiting, ///< the icon had its area at once, or no wait has begun
        Waiting,    ///< no area yet; the wait runs
        Found,      ///< an area appeared within the wait
        GivenUp,    ///< the wait ended without an area: the icon counts as missing
    };
    /// What the caller does after a report or a check.
    enum class Outcome {
        None,        ///< nothing changes
        KeepWaiting, ///< the wait runs on: arm the timer for remaining()
        Found,       ///< the area came in time: stop the timer; no failure is reported
        GiveUp,      ///< the wait is over without an area: apply the handling of a missing icon
    };
    using Clock = std::chrono::steady_clock;

    explicit TrayAreaWait(std::chrono::milliseconds wait = kTrayAreaWait) : wait_(wait) {}

    /// Starts the wait at `now`; KeepWaiting, or GiveUp at once for a wait of no length.
    Outcome begin(Clock::time_point now);
    /// The icon has been placed in an area: Found while waiting; nothing otherwise (an area that
    /// comes after the wait was given up changes nothing more).
    Outcome areaFound();
    /// The caller's timer fired at `now`: GiveUp once the wait's time has passed, KeepWaiting
    /// before; nothing when no wait runs.
    Outcome check(Clock::time_point now);
    /// The time left at `now` while waiting (zero once it has passed, and when no wait runs).
    std::chrono::milliseconds remaining(Clock::time_point now) const;

    State state() const { return state_; }
    bool waiting() const { return state_ == State::Waiting; }

private:
    std::chrono::milliseconds wait_;
    State state_ = State::NotWaiting;
    Clock::time_point deadline_{};
};

} // namespace vexa
