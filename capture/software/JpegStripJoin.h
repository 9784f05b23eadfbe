#pragma once

#include <cstdint>
#include <vector>

namespace vexa {

/// Joins JPEG streams of consecutive strips of one picture, each encoded with the same settings
/// and a restart interval of one strip, into the picture's stream: the first strip's headers
/// with the picture's `height` in its frame header, each strip's entropy-coded data with
/// RST0..RST7 (cycling) between them, one end-of-image marker. The strips' memory is
/// given back as they are copied. Throws CaptureError when memory for the result runs out.
std::vector<std::uint8_t> joinStrips(std::vector<std::vector<std::uint8_t>>& strips, int height);

} // namespace vexa
