#pragma once

#include <string>
#include <string_view>

namespace vexa {

/// ASCII letters turned to upper or lower case; every other byte kept.
std::string toUpperAscii(std::string_view text);
std::string toLowerAscii(std::string_view text);

/// Equal when ASCII letters are compared without regard to case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

} // namespace vexa
