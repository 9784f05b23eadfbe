// Scaling in strips of rows against scaling in one piece, pixel for pixel.
#include "PictureSize.h"
#include "Scaler.h"
#include "StripPool.h"
#include "StripTestSupport.h"

#include <cstring>
#include <gtest/gtest.h>

namespace vexa {
namespace {

using testing::BusyPicture;

struct ScaleCase {
    int width, height, scale;
};

class StripScaling : public ::testing::TestWithParam<ScaleCase> {};

bool samePixels(const FrameView& a, const FrameView& b) {
    if (a.width != b.width || a.height != b.height) {
        return false;
    }
    for (int y = 0; y < a.height; ++y) {
        if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width) * 4) != 0) {
            return false;
        }
    }
    return true;
}

TEST_P(StripScaling, StripsGiveThePixelsOfOnePiece) {
    const ScaleCase row = GetParam();
    const BusyPicture source(row.width, row.height);
    const PictureSize size = scaledPictureSize({row.width, row.height}, static_cast<std::uint8_t>(row.scale));
    PictureScaler onePiece;
    const FrameView expected = onePiece.scale(source.view, size.width, size.height);

    // Many strips made last first, and the pool's strips made at once.
    PictureScaler backwards(9, testing::runStripsBackwards);
    EXPECT_TRUE(samePixels(backwards.scale(source.view, size.width, size.height), expected));
    StripPool pool(2);
    PictureScaler pooled(pool.coreCount(),
                         [&pool](std::size_t count, const std::function<void(std::size_t)>& strip) {
                             pool.run(count, strip);
                         });
    EXPECT_TRUE(samePixels(pooled.scale(source.view, size.width, size.height), expected));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StripScaling,
    ::testing::Values(ScaleCase{1920, 1080, 50}, // one exact 2:1 box step
                      ScaleCase{1920, 1080, 33}, // a box step, then bilinear down
                      ScaleCase{1920, 1080, 10}, // three box steps, then bilinear
                      ScaleCase{1366, 768, 255}, // bilinear up
                      ScaleCase{1366, 768, 101}, // bilinear up by a hair
                      ScaleCase{1365, 1535, 50}, // odd sizes: box steps that are not exactly 2:1
                      ScaleCase{4097, 600, 75},  // bilinear down, wide
                      ScaleCase{99, 300, 101},   // width unchanged: vertical filter only
                      ScaleCase{5, 1000, 40},    // 2 x 500 after a box step, then vertical down to 2 x 400
                      ScaleCase{1, 700, 200},    // one pixel wide: point sampling
                      ScaleCase{641, 2000, 13}), // tall, several steps
    [](const auto& test) {
        return std::to_string(test.param.width) + "x" + std::to_string(test.param.height) + "_at_" +
               std::to_string(test.param.scale);
    });

} // namespace
} // namespace vexa
