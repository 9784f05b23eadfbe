#pragma once

#include <cstdint>

namespace vexa {

struct PictureSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const PictureSize&) const = default;
};

/// The picture size for a monitor of `monitor` pixels at `scalePercent`: 32-bit signed
/// arithmetic, truncating division, the width worked out first, then the height.
PictureSize scaledPictureSize(PictureSize monitor, std::uint8_t scalePercent);

} // namespace vexa
