#include "TestPatternScreenSource.h"

#include "ScreenSources.h"

namespace vexa {

TestPatternScreenSource::TestPatternScreenSource()
    : pattern_(static_cast<std::size_t>(kTestPatternWidth) * kTestPatternHeight * 4) {
    constexpr int kBarWidth = kTestPatternWidth / static_cast<int>(kTestPatternBars.size());
    std::uint8_t* pixel = pattern_.data();
    for (int y = 0; y < kTestPatternHeight; ++y) {
        for (int x = 0; x < kTestPatternWidth; ++x, pixel += 4) {
            const PatternColour& colour = kTestPatternBars[static_cast<std::size_t>(x / kBarWidth)];
            pixel[0] = colour.blue;
            pixel[1] = colour.green;
            pixel[2] = colour.red;
            pixel[3] = 0xFF;
        }
    }
}

FrameView TestPatternScreenSource::grabPrimaryMonitor() {
    copy_ = pattern_;
    return FrameView{copy_.data(), kTestPatternWidth, kTestPatternHeight,
                     static_cast<std::ptrdiff_t>(kTestPatternWidth) * 4};
}

namespace {

constexpr int kDefaultDotsPerInch = 96;

bool neverBySession(const ScreenChoice&) { return false; }

std::unique_ptr<ScreenSource> makeTestPattern(const std::string&) {
    return std::make_unique<TestPatternScreenSource>();
}

int defaultDotsPerInch(const std::string&) { return kDefaultDotsPerInch; }

} // namespace

constinit const ScreenBackEnd kTestPatternBackEnd{"test-pattern", neverBySession, makeTestPattern,
                                                  defaultDotsPerInch};

} // namespace vexa
