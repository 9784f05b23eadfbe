#pragma once

#include "Frame.h"
#include "StripPlan.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vexa::testing {

/// A BGRX picture of busy content (noise over gradients and sharp edges), the same for the same
/// size and seed, so that every DCT block and every filter tap has work to do.
struct BusyPicture {
    BusyPicture(int width, int height, std::uint32_t seed = 1) {
        pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        view = FrameView{pixels.data(), width, height, static_cast<std::ptrdiff_t>(width) * 4};
        std::uint32_t state = seed;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                state = state * 1664525u + 1013904223u;
                std::uint8_t* pixel = view.row(y) + 4 * x;
                const int edge = ((x / 7 + y / 5) % 2) * 90;
                pixel[0] = static_cast<std::uint8_t>((x * 255 / width + edge + (state >> 28)) & 0xFF);
                pixel[1] = static_cast<std::uint8_t>((y * 255 / height + (state >> 26)) & 0xFF);
                pixel[2] = static_cast<std::uint8_t>(((x + y) * 3 + edge + (state >> 24)) & 0xFF);
                pixel[3] = 0xFF;
            }
        }
    }
    /// Paints a rectangle in one colour.
    void fill(int x, int y, int w, int h, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        for (int row = y; row < y + h; ++row) {
            for (int column = x; column < x + w; ++column) {
                std::uint8_t* pixel = view.row(row) + 4 * column;
                pixel[0] = blue;
                pixel[1] = green;
                pixel[2] = red;
            }
        }
    }
    std::vector<std::uint8_t> pixels;
    FrameView view;
};

/// Runs the strips one after another, last first: a result that depends on the order in which
/// strips are made shows.
inline void runStripsBackwards(std::size_t count, const std::function<void(std::size_t)>& strip) {
    for (std::size_t i = count; i > 0; --i) {
        strip(i - 1);
    }
}

} // namespace vexa::testing
