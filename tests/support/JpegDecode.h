#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::testing {

/// A decoded JPEG in R, G, B bytes.
struct DecodedJpeg {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    /// {red, green, blue} of one pixel.
    std::vector<int> at(int x, int y) const;
};

/// Decodes with libjpeg; throws std::runtime_error on a broken stream.
DecodedJpeg decodeJpeg(const std::string& bytes);
DecodedJpeg decodeJpeg(const std::vector<std::uint8_t>& bytes);

} // namespace vexa::testing
