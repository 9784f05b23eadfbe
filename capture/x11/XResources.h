#pragma once

#include <optional>
#include <string_view>

namespace vexa {

/// The "Xft.dpi" value of an X resource database text (the root window's RESOURCE_MANAGER),
/// rounded to whole dots per inch; nothing when it is missing or not a positive number.
std::optional<int> dotsPerInchFromResources(std::string_view resources);

} // namespace vexa
