#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace vexa {

/// One line of bytes taken one at a time from `nextByte` (nullopt at the end of the input),
/// without its line end ("\n" or "\r\n"); nullopt when the input ends before the line has a byte.
/// Takes nothing after the line end, and stops after `maxBytes` + 1 bytes of a longer line (the
/// caller refuses it).
std::optional<std::string> readLineOf(const std::function<std::optional<char>()>& nextByte,
                                      std::size_t maxBytes);

} // namespace vexa
