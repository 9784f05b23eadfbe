#pragma once

#include "CaptureError.h"
#include "ScreenSource.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vexa::testing {

/// A screen made of a picture held in memory. Each grab hands out a fresh copy (so stamping
/// one picture never changes the next), after calling the optional hook.
class FakeScreenSource final : public ScreenSource {
public:
    FakeScreenSource(int width, int height) : width_(width), height_(height), screen_(bytes(), 0x80) {}

    /// Paints a rectangle of the screen.
    void fill(int x, int y, int w, int h, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        for (int row = y; row < y + h && row < height_; ++row) {
            for (int column = x; column < x + w && column < width_; ++column) {
                std::uint8_t* pixel = &screen_[(static_cast<std::size_t>(row) * width_ + column) * 4];
                pixel[0] = blue;
                pixel[1] = green;
                pixel[2] = red;
                pixel[3] = 0xff;
            }
        }
    }

    /// Runs before every grab; may throw to act as a failing screen.
    std::function<void()> beforeGrab;
    int grabCount = 0;

    FrameView grabPrimaryMonitor() override {
        if (beforeGrab) {
            beforeGrab();
        }
        ++grabCount;
        copy_ = screen_;
        return FrameView{copy_.data(), width_, height_, static_cast<std::ptrdiff_t>(width_) * 4};
    }

private:
    std::size_t bytes() const { return static_cast<std::size_t>(width_) * height_ * 4; }

    int width_;
    int height_;
    std::vector<std::uint8_t> screen_;
    std::vector<std::uint8_t> copy_;
};

} // namespace vexa::testing
