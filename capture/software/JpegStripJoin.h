#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vexa {

/// A strip's part of its picture's JPEG stream, cut from the strip's own stream (encoded with the
/// picture's settings and a restart interval of one strip): the first strip keeps its headers and
/// its entropy-coded data, every other strip only its entropy-coded data; the end of image is left
/// out. A part depends only on the strip's pixels and the picture's width, never on the strip's
/// place, so a strip whose pixels did not change keeps its part. Throws std::logic_error when
/// `jpeg` lacks the headers libjpeg writes.
std::vector<std::uint8_t> stripPart(std::span<const std::uint8_t> jpeg, bool first);

/// Joins the parts of consecutive strips (stripPart) into the picture's stream: the first part
/// with the picture's `height` in its frame header, RST0..RST7 (cycling) before each further part,
/// one end-of-image marker. The parts are left as they are. Throws CaptureError when memory for
/// the result runs out, std::logic_error when the first part lacks its frame header.
std::vector<std::uint8_t> joinStrips(const std::vector<std::vector<std::uint8_t>>& parts, int height);

} // namespace vexa
