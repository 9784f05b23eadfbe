#pragma once

#include <cstdint>
#include <vector>

namespace vexa::testing {

/// A picture the test desktop shows, kept as B, G, R, X bytes and sent in `spaFormat`.
struct CastPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgrx;
    std::uint32_t spaFormat = 0; ///< SPA_VIDEO_FORMAT_*; 0: BGRx
    /// SPA_META_TRANSFORMATION_*: sent as each frame's video transform, as a compositor tells how
    /// its output is turned; the frame itself is `bgrx` as it stands.
    std::uint32_t transform = 0;

    /// A picture of one colour, `{red, green, blue}`, with a second colour in its right half.
    static CastPicture halves(int width, int height, std::vector<int> left, std::vector<int> right);
};

} // namespace vexa::testing
