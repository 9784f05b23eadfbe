#pragma once

#include <string>
#include <string_view>

namespace vexa {

/// Percent-decoding as requests use it: "%" and the next two characters, read as a
/// hexadecimal number, become that byte when it lies in 1..255; a sequence that is not such
/// a number, or is 0, is dropped with its characters. Everything else stays as it is.
std::string percentDecode(std::string_view text);

} // namespace vexa
