/*
 * Builds a two-colour picture of 4-byte pixels without row padding, turning each {red, green,
 * blue} input into B, G, R order.
 */
#include "CastPicture.h"

#include <cstddef>

namespace vexa::testing {

CastPicture CastPicture::halves(int width, int height, std::vector<int> left, std::vector<int> right) {
    CastPicture picture{width, height,
                        std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4), 0};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer division: at width 5, columns 0 and 1 take `left` and 2 to 4 take `right`.
            const std::vector<int>& colour = x < width / 2 ? left : right;
            std::uint8_t* pixel = &picture.bgrx[(static_cast<std::size_t>(y) * width + x) * 4];
            pixel[0] = static_cast<std::uint8_t>(colour[2]);
            pixel[1] = static_cast<std::uint8_t>(colour[1]);
            pixel[2] = static_cast<std::uint8_t>(colour[0]);
            pixel[3] = 0;
        }
    }
    return picture;
}

} // namespace vexa::testing
