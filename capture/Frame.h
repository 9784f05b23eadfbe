#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa {

/// A view of a picture in 32-bit B, G, R, X byte order (libyuv's ARGB), rows top to bottom.
struct FrameView {
    std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t strideBytes = 0;

    std::uint8_t* row(int y) const { return pixels + y * strideBytes; }
};

} // namespace vexa
