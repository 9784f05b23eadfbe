#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vexa {

/// Converts little-endian UTF-16 bytes to UTF-8, stopping at the first NUL character or at
/// the end of the bytes (an odd last byte is ignored). Unpaired surrogates become U+FFFD.
std::string utf16leToUtf8(std::span<const std::uint8_t> bytes);

/// Converts UTF-8 to UTF-16 code units. Malformed sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);

} // namespace vexa
