// JPEG through the Windows Imaging Component, checked by decoding with it again.
#include "WicJpegEncoder.h"

#include "WicTestSupport.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

using testing::Picture;

Picture colourBlocks(int width, int height) {
    Picture picture(width, height);
    picture.fill(0, 0, width / 2, height / 2, 255, 0, 0);
    picture.fill(width / 2, 0, width - width / 2, height / 2, 0, 255, 0);
    picture.fill(0, height / 2, width / 2, height - height / 2, 0, 0, 255);
    picture.fill(width / 2, height / 2, width - width / 2, height - height / 2, 255, 255, 255);
    return picture;
}

TEST(WicJpegEncoder, KeepsSizeAndChannelOrder) {
    WicJpegEncoder encoder;
    const struct {
        int width;
        int height;
    } sizes[] = {{64, 48}, {17, 9}, {1, 1}, {1366, 768}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        Picture picture = colourBlocks(size.width, size.height);
        const std::vector<std::uint8_t> jpeg = encoder.encode(picture.view());
        const Picture decoded = testing::decodeWithWic(jpeg);
        ASSERT_EQ(decoded.width, size.width);
        ASSERT_EQ(decoded.height, size.height);
        if (size.width < 16) {
            continue; // no block of one colour to look at
        }
        const int qx = size.width / 4;
        const int qy = size.height / 4;
        constexpr int kTolerance = 24; // quality-75 tables under Wine; every step 1 on Windows
        const struct {
            int x, y, blue, green, red;
        } samples[] = {{qx, qy, 0, 0, 255},
                       {3 * qx, qy, 0, 255, 0},
                       {qx, 3 * qy, 255, 0, 0},
                       {3 * qx, 3 * qy, 255, 255, 255}};
        for (const auto& sample : samples) {
            const auto pixel = decoded.at(sample.x, sample.y);
            EXPECT_NEAR(pixel[0], sample.blue, kTolerance) << sample.x << "," << sample.y;
            EXPECT_NEAR(pixel[1], sample.green, kTolerance) << sample.x << "," << sample.y;
            EXPECT_NEAR(pixel[2], sample.red, kTolerance) << sample.x << "," << sample.y;
        }
    }
}

TEST(WicJpegEncoder, WritesOneBaselineJfifStreamWithTheOptionsSet) {
    WicJpegEncoder encoder;
    Picture picture = colourBlocks(320, 200);
    const std::vector<std::uint8_t> jpeg = encoder.encode(picture.view());
    EXPECT_TRUE(encoder.optionsAccepted()) << "ImageQuality or JpegYCrCbSubsampling refused";

    const testing::JpegStructure structure = testing::jpegStructure(jpeg);
    EXPECT_TRUE(structure.startsWithSoi);
    EXPECT_TRUE(structure.endsWithEoi);
    EXPECT_TRUE(structure.baseline);
    EXPECT_EQ(structure.components, 3);
    ASSERT_GE(structure.jfif.size(), 2u);
    EXPECT_EQ(structure.jfif[0], 1); // JFIF 1.x
    ASSERT_FALSE(structure.quantisationEntries.empty());

    // Wine's encoder ignores ImageQuality and the subsampling option and always writes the
    // standard quality-75 tables; the tables and the 4:2:0 layout are checked on Windows only.
    if (testing::runningUnderWine()) {
        return;
    }
    for (const int entry : structure.quantisationEntries) {
        EXPECT_EQ(entry, 1);
    }
    EXPECT_EQ(structure.horizontalSampling, (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(structure.verticalSampling, (std::vector<int>{2, 1, 1}));
}

TEST(WicJpegEncoder, NoPixelsNoBytesAndTheEncoderIsReused) {
    WicJpegEncoder encoder;
    Picture empty(0, 0);
    EXPECT_TRUE(encoder.encode(empty.view()).empty());
    Picture small = colourBlocks(40, 30);
    const std::vector<std::uint8_t> first = encoder.encode(small.view());
    const std::vector<std::uint8_t> second = encoder.encode(small.view());
    EXPECT_EQ(first, second) << "the same picture twice gives different bytes";
    Picture large = colourBlocks(800, 600);
    EXPECT_EQ(testing::decodeWithWic(encoder.encode(large.view())).width, 800);
}

} // namespace
} // namespace vexa
