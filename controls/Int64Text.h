#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vexa {

/// Reads a whole signed 64-bit number the way the spin edit's text is read: leading blanks
/// (spaces and tabs), one optional "+" or "-", then at least one decimal digit and nothing
/// else. Numbers outside the signed 64-bit range are refused.
std::optional<std::int64_t> textToInt64(std::u16string_view text);

} // namespace vexa
