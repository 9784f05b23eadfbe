// Expansion of the screen formats X servers use into BGRX.
#include "PixelConversion.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

std::vector<int> convertOne(const ScreenPixelFormat& format, std::vector<std::uint8_t> bytes) {
    std::vector<std::uint8_t> out(4, 0);
    convertToBgrx(format, FrameView{bytes.data(), 1, 1, static_cast<std::ptrdiff_t>(bytes.size())},
                  FrameView{out.data(), 1, 1, 4});
    return {out[2], out[1], out[0]}; // red, green, blue
}

TEST(PixelConversion, ExpandsEveryDepthToFullRange) {
    ScreenPixelFormat rgb565{16, 16, 32, true, true, 0xF800, 0x07E0, 0x001F};
    ScreenPixelFormat rgb555{15, 16, 32, true, true, 0x7C00, 0x03E0, 0x001F};
    ScreenPixelFormat bgr888{24, 32, 32, true, true, 0x0000FF, 0x00FF00, 0xFF0000};
    ScreenPixelFormat bigEndian{24, 32, 32, false, true, 0xFF0000, 0x00FF00, 0x0000FF};
    ScreenPixelFormat packed24{24, 24, 32, true, true, 0xFF0000, 0x00FF00, 0x0000FF};
    ScreenPixelFormat deep30{30, 32, 32, true, true, 0x3FF00000, 0x000FFC00, 0x000003FF};
    const struct {
        const char* name;
        ScreenPixelFormat format;
        std::vector<std::uint8_t> bytes;
        std::vector<int> rgb;
    } rows[] = {
        {"565 red", rgb565, {0x00, 0xF8}, {255, 0, 0}},
        {"565 green", rgb565, {0xE0, 0x07}, {0, 255, 0}},
        {"565 blue", rgb565, {0x1F, 0x00}, {0, 0, 255}},
        {"565 white", rgb565, {0xFF, 0xFF}, {255, 255, 255}},
        {"565 mid", rgb565, {0x10, 0x84}, {132, 130, 132}},
        {"555 red", rgb555, {0x00, 0x7C}, {255, 0, 0}},
        {"bgr888", bgr888, {0x11, 0x22, 0x33, 0x00}, {0x11, 0x22, 0x33}},
        {"msb first", bigEndian, {0x00, 0x11, 0x22, 0x33}, {0x11, 0x22, 0x33}},
        {"packed 24", packed24, {0x33, 0x22, 0x11}, {0x11, 0x22, 0x33}},
        {"30-bit", deep30, {0xFF, 0x03, 0x00, 0x00}, {0, 0, 255}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(convertOne(row.format, row.bytes), row.rgb) << row.name;
    }
}

TEST(PixelConversion, DescribesStridesAndTheDirectFormat) {
    ScreenPixelFormat bgrx{24, 32, 32, true, true, 0xFF0000, 0x00FF00, 0x0000FF};
    EXPECT_TRUE(bgrx.isBgrx());
    EXPECT_TRUE(bgrx.supported());
    EXPECT_EQ(bgrx.strideBytes(3), 12u);
    ScreenPixelFormat rgb565{16, 16, 32, true, true, 0xF800, 0x07E0, 0x001F};
    EXPECT_FALSE(rgb565.isBgrx());
    EXPECT_EQ(rgb565.strideBytes(3), 8u);
    ScreenPixelFormat indexed{8, 8, 32, true, false, 0, 0, 0};
    EXPECT_FALSE(indexed.supported());
}

} // namespace
} // namespace vexa
