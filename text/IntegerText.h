#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexa {

/// Reads a whole 32-bit signed number: leading blanks skipped, one optional "+" or "-",
/// then decimal digits, or hexadecimal digits after "$", "x" or "0x" (either case). Nothing
/// may follow; values outside the 32-bit range are refused.
std::optional<std::int32_t> parseInteger(std::string_view text);

/// parseInteger, failing with TextError "'<text>' は整数ではありません".
std::int32_t StrToInt(const std::string& text);

} // namespace vexa
