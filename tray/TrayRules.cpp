/*
 * Works out how texts are cut to a byte limit, what a notification code means, what a left release
 * does and how a timed-out add is retried. The free functions keep nothing between calls: the
 * click flag belongs to the caller, and the add's requests come in as callbacks. TrayAreaWait does
 * keep state: begin() sets a deadline, and either areaFound() or a check() at or past the deadline
 * ends the wait, after which both answer None until the next begin().
 */
#include "TrayRules.h"

#include <array>

namespace vexa {

std::size_t utf8Length(char32_t codePoint) {
    if (codePoint < 0x80) {
        return 1;
    }
    if (codePoint < 0x800) {
        return 2;
    }
    if (codePoint < 0x10000) {
        return 3;
    }
    return 4;
}

namespace {

/// The length of the UTF-8 sequence starting at `at`, or 1 for a byte that starts no valid
/// sequence (a stray continuation byte, a cut or overlong sequence, a surrogate, beyond U+10FFFF).
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    // Unsigned, since a plain char may be signed and bytes from 0x80 up would then fail the range
    // tests below.
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t codePoint = 0;
    if (lead < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they count as single bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
    } else {
        return 1;
    }
    if (at + length > text.size()) {
        return 1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0u) != 0x80u) {
            return 1;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    // The length test catches overlong forms: E0 80 80 decodes to 0, which takes one byte, not
    // three. F4 90 80 80 passes the lead test but gives 0x110000, so the upper limit is needed
    // too.
    const bool valid = utf8Length(codePoint) == length && !(codePoint >= 0xD800 && codePoint <= 0xDFFF) &&
                       codePoint <= 0x10FFFF;
    return valid ? length : 1;
}

} // namespace

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t length = sequenceLength(text, end);
        // With 62 ASCII bytes and then a two-byte character, a limit of 63 stops at 62. The result
        // is a view into the caller's text, so it must not outlive that storage.
        if (end + length > maxBytes) {
            break;
        }
        end += length;
    }
    return text.substr(0, end);
}

TrayNotificationMeaning decodeTrayNotification(std::uint32_t notification) {
    namespace code = tray_notification;
    struct Row {
        std::uint32_t code;
        TrayNotificationMeaning meaning;
    };
    static constexpr std::array<Row, 15> kTable{{
        {code::kMouseMove, {TrayEvent::MouseMove, TrayButton::None}},
        {code::kLeftButtonDown, {TrayEvent::MouseDown, TrayButton::Left}},
        {code::kLeftButtonUp, {TrayEvent::MouseUp, TrayButton::Left}},
        {code::kLeftButtonDoubleClick, {TrayEvent::DoubleClick, TrayButton::Left}},
        {code::kRightButtonDown, {TrayEvent::MouseDown, TrayButton::Right}},
        {code::kRightButtonUp, {TrayEvent::MouseUp, TrayButton::Right}},
        {code::kRightButtonDoubleClick, {TrayEvent::None, TrayButton::Right}},
        {code::kMiddleButtonDown, {TrayEvent::MouseDown, TrayButton::Middle}},
        {code::kMiddleButtonUp, {TrayEvent::MouseUp, TrayButton::Middle}},
        {code::kMiddleButtonDoubleClick, {TrayEvent::None, TrayButton::Middle}},
        {code::kBalloonShow, {TrayEvent::BalloonShow, TrayButton::None}},
        {code::kBalloonHide, {TrayEvent::BalloonHide, TrayButton::None}},
        {code::kBalloonTimeout, {TrayEvent::BalloonTimeout, TrayButton::None}},
        {code::kBalloonUserClick, {TrayEvent::BalloonClick, TrayButton::None}},
        {code::kIconPlaced, {TrayEvent::Placed, TrayButton::None}},
    }};
    for (const Row& row : kTable) {
        if (row.code == notification) {
            return row.meaning;
        }
    }
    return {};
}

bool pressOpensMenu(TrayButton button, bool hasMenu, bool autoPopup) {
    return (button == TrayButton::Left || button == TrayButton::Right) && hasMenu && autoPopup;
}

ClickStep singleClickStep(bool hasOnClick, bool& clickPending) {
    if (!hasOnClick) {
        // Cleared so that a handler assigned later does not find an old flag and take its first
        // release for the end of a double click.
        clickPending = false;
        return ClickStep::Drop;
    }
    if (clickPending) {
        // This release ends a double click.
        clickPending = false;
        return ClickStep::EndDoubleClick;
    }
    clickPending = true;
    return ClickStep::Wait;
}

bool addWithTimeoutRetry(const AddRequests& requests) {
    for (int retries = 0;; ++retries) {
        if (requests.add()) {
            return true;
        }
        // With kMaxAddRetries at 5 this allows six adds and five pauses, 500 ms of pausing in all.
        // The reason is asked before the probe, a further request that could replace it.
        if (retries >= kMaxAddRetries || !requests.timedOut()) {
            return false;
        }
        requests.pause(kAddRetryPause);
        if (retries == 0 && requests.addedAfterAll()) {
            return true;
        }
    }
}

TrayAreaWait::Outcome TrayAreaWait::begin(Clock::time_point now) {
    state_ = State::Waiting;
    deadline_ = now + wait_;
    return check(now);
}

TrayAreaWait::Outcome TrayAreaWait::areaFound() {
    // The time is not looked at: an area reported after the deadline but before the next check()
    // still counts as found.
    if (state_ != State::Waiting) {
        return Outcome::None;
    }
    state_ = State::Found;
    return Outcome::Found;
}

TrayAreaWait::Outcome TrayAreaWait::check(Clock::time_point now) {
    if (state_ != State::Waiting) {
        return Outcome::None;
    }
    if (now >= deadline_) {
        state_ = State::GivenUp;
        return Outcome::GiveUp;
    }
    return Outcome::KeepWaiting;
}

std::chrono::milliseconds TrayAreaWait::remaining(Clock::time_point now) const {
    // Past the deadline the difference would be negative, hence the zero; before it, 1.2 ms left
    // gives 2 ms.
    if (state_ != State::Waiting || now >= deadline_) {
        return std::chrono::milliseconds{0};
    }
    // Rounded up, so that a timer armed for the remainder never fires before the deadline.
    return std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now);
}

} // namespace vexa
