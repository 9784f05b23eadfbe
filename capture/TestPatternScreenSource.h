#pragma once

#include "ScreenSource.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vexa {

/// One colour of the test pattern, in red, green, blue.
struct PatternColour {
    std::uint8_t red, green, blue;
};

/// The test pattern: kTestPatternWidth x kTestPatternHeight pixels of eight vertical bars of
/// equal width, left to right in this order.
inline constexpr int kTestPatternWidth = 640;
inline constexpr int kTestPatternHeight = 480;
inline constexpr std::array<PatternColour, 8> kTestPatternBars{{
    {255, 255, 255},
    {255, 255, 0},
    {0, 255, 255},
    {0, 255, 0},
    {255, 0, 255},
    {255, 0, 0},
    {0, 0, 255},
    {0, 0, 0},
}};

/// A screen that needs no display: every grab gives the test pattern (a fresh copy, so stamping
/// one picture never changes the next). For trying the service and its clients anywhere.
class TestPatternScreenSource final : public ScreenSource {
public:
    TestPatternScreenSource();

    FrameView grabPrimaryMonitor() override;

private:
    std::vector<std::uint8_t> pattern_;
    std::vector<std::uint8_t> copy_;
};

} // namespace vexa
