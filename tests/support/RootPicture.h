#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::testing {

/// A picture in B, G, R, X bytes, rows top to bottom.
struct BgrxPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    void fill(int x, int y, int w, int h, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
};

/// Makes `picture` the background of the display's root window, so that it is what the screen
/// shows, in whatever depth the screen uses. Throws std::runtime_error on failure.
void showOnRootWindow(const std::string& displayName, const BgrxPicture& picture);

} // namespace vexa::testing
