#pragma once

#include "CaptureError.h"
#include "RootPicture.h"
#include "ScreenSource.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vexa::testing {

/// A screen made of a picture held in memory. Each grab hands out a fresh copy (so stamping
/// one picture never changes the next), after calling the optional hook.
class FakeScreenSource final : public ScreenSource {
public:
    FakeScreenSource(int width, int height)
        : screen_{width, height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 0x80)} {}

    /// Paints a rectangle of the screen.
    void fill(int x, int y, int w, int h, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        screen_.fill(x, y, w, h, red, green, blue);
    }

    /// The screen's B, G, R, X bytes, rows top to bottom, for painting whole pictures.
    std::vector<std::uint8_t>& pixels() { return screen_.pixels; }

    /// Runs before every grab; may throw to act as a failing screen.
    std::function<void()> beforeGrab;
    int grabCount = 0;

    FrameView grabPrimaryMonitor() override {
        if (beforeGrab) {
            beforeGrab();
        }
        ++grabCount;
        copy_ = screen_.pixels;
        return FrameView{copy_.data(), screen_.width, screen_.height,
                         static_cast<std::ptrdiff_t>(screen_.width) * 4};
    }

private:
    BgrxPicture screen_;
    std::vector<std::uint8_t> copy_;
};

} // namespace vexa::testing
