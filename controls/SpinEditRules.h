#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The numeric spin edit's own rules, free of any toolkit: which typed characters it takes, how
// far typing and pasting may fill it, how a step moves the value and how the value is brought
// into its limits. TWinSpinEdit (Qt) applies them; a Win32 edit with an up-down control applies
// the same. The value's text is read by textToInt64 (Int64Text.h).

namespace vexa {

/// `value` brought into `minValue`..`maxValue`, or unchanged when the two are equal (no limits).
std::int64_t clampSpinValue(std::int64_t value, std::int64_t minValue, std::int64_t maxValue);

/// One step from `value` by `increment`, up or down, wrapping at the ends of the 64-bit range
/// (two's-complement arithmetic); not clamped.
std::int64_t stepSpinValue(std::int64_t value, std::int64_t increment, bool up);

/// Control characters: codes below 32.
bool isSpinControlCharacter(char16_t code);

/// Whether a typed UTF-16 code unit may reach the edit: "+", "-", "0".."9", the locale's decimal
/// separator, or a control character other than carriage return. Without `editorEnabled` only
/// control characters other than backspace and carriage return.
bool isAcceptedSpinChar(char16_t code, std::u16string_view decimalSeparator, bool editorEnabled);

/// How many characters of an insertion of `inserted` characters fit when the text has `length`
/// characters of which `selected` are replaced, with at most `maxLength` (0: no limit).
std::size_t fittingSpinChars(std::size_t inserted, std::size_t length, std::size_t selected, int maxLength);

} // namespace vexa
