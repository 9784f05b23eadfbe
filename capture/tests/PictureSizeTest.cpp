// Size arithmetic of the scaled picture.
#include "PictureSize.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(PictureSize, TruncatesWidthThenHeightIn32Bits) {
    struct Row {
        int monitorWidth, monitorHeight, scale, width, height;
    };
    const Row rows[] = {
        {1920, 1080, 100, 1920, 1080},     {1366, 768, 50, 683, 384},
        {1366, 768, 33, 450, 253},         {1024, 768, 1, 10, 7},
        {1920, 1080, 255, 4896, 2754},     {1920, 1080, 0, 0, 0},
        {32767, 32767, 255, 83555, 83555}, {99, 99, 1, 0, 0},
    };
    for (const Row& row : rows) {
        const PictureSize size =
            scaledPictureSize({row.monitorWidth, row.monitorHeight}, static_cast<std::uint8_t>(row.scale));
        EXPECT_EQ(size, (PictureSize{row.width, row.height}))
            << row.monitorWidth << "x" << row.monitorHeight << " at " << row.scale;
    }
    EXPECT_TRUE(scaledPictureSize({99, 99}, 1).empty());
}

} // namespace
} // namespace vexa
