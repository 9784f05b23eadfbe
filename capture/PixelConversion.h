#pragma once

#include "Frame.h"

#include <cstddef>
#include <cstdint>

namespace vexa {

/// How a screen stores its pixels in a Z-format image.
struct ScreenPixelFormat {
    int depth = 0;
    int bitsPerPixel = 0;
    int scanlinePadBits = 32;
    bool lsbFirst = true;
    bool trueColor = false;
    std::uint32_t redMask = 0;
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;

    /// True colour at 16, 24 or 32 bits per pixel with non-empty masks.
    bool supported() const;
    /// Bytes per row of an image `width` pixels wide, padded as the server pads.
    std::size_t strideBytes(int width) const;
    /// Already B, G, R, X in memory: no conversion needed.
    bool isBgrx() const;
};

/// Expands every pixel of `source` (in `format`) into 8-bit B, G, R, X in `target`, which has
/// the same width and height. Channels narrower than 8 bits are widened so that their maximum
/// becomes 255.
void convertToBgrx(const ScreenPixelFormat& format, const FrameView& source, const FrameView& target);

} // namespace vexa
