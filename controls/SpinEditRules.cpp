#include "SpinEditRules.h"

#include <algorithm>

namespace vexa {

namespace {
constexpr char16_t kBackspace = 8;
constexpr char16_t kCarriageReturn = 13;
constexpr char16_t kFirstPrintable = 32;
} // namespace

std::int64_t clampSpinValue(std::int64_t value, std::int64_t minValue, std::int64_t maxValue) {
    if (maxValue == minValue) {
        return value;
    }
    if (value < minValue) {
        return minValue;
    }
    if (value > maxValue) {
        return maxValue;
    }
    return value;
}

std::int64_t stepSpinValue(std::int64_t value, std::int64_t increment, bool up) {
    // Two's-complement arithmetic: a step past either end of the range wraps.
    const auto current = static_cast<std::uint64_t>(value);
    const auto step = static_cast<std::uint64_t>(increment);
    return static_cast<std::int64_t>(up ? current + step : current - step);
}

bool isSpinControlCharacter(char16_t code) { return code < kFirstPrintable; }

bool isAcceptedSpinChar(char16_t code, std::u16string_view decimalSeparator, bool editorEnabled) {
    bool accepted = code == u'+' || code == u'-' || (code >= u'0' && code <= u'9') ||
                    (decimalSeparator.size() == 1 && decimalSeparator.front() == code) ||
                    (isSpinControlCharacter(code) && code != kCarriageReturn);
    if (!editorEnabled && accepted && (code >= kFirstPrintable || code == kBackspace)) {
        accepted = false;
    }
    return accepted;
}

std::size_t fittingSpinChars(std::size_t inserted, std::size_t length, std::size_t selected, int maxLength) {
    if (maxLength <= 0) {
        return inserted;
    }
    const std::size_t kept = length - std::min(selected, length);
    const auto limit = static_cast<std::size_t>(maxLength);
    return std::min(inserted, limit > kept ? limit - kept : 0);
}

} // namespace vexa
