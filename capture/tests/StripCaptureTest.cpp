// Whole captures with the picture tools cutting work into strips on a pool, against one piece.
#include "CaptureTestSupport.h"
#include "JpegDecode.h"
#include "JpegEncoder.h"
#include "PictureSize.h"
#include "ScreenCapture.h"
#include "StampText.h"
#include "StripTestSupport.h"

#include <cstring>
#include <gtest/gtest.h>

namespace vexa {
namespace {

struct CaptureCase {
    int width, height, scale;
    bool date, time;
};

class StripCapture : public ::testing::TestWithParam<CaptureCase> {};

std::unique_ptr<CaptureWorker> workerOn(int width, int height, std::shared_ptr<StripPool> strips) {
    auto source = std::make_unique<testing::FakeScreenSource>(width, height);
    const testing::BusyPicture busy(width, height, 7);
    std::memcpy(source->pixels().data(), busy.pixels.data(), busy.pixels.size());
    return std::make_unique<CaptureWorker>(
        std::move(source),
        std::make_unique<SoftwarePictureTools>(testing::testStampFont(), std::move(strips)),
        StampSeparators{"/", ":"}, testing::fixedLocalTime);
}

std::vector<std::uint8_t> capture(CaptureWorker& worker, const CaptureCase& row) {
    TScreenCapture capture(worker);
    capture.SetScale(static_cast<std::uint8_t>(row.scale));
    capture.ShowDate = row.date;
    capture.ShowTime = row.time;
    return capture.Capture();
}

TEST_P(StripCapture, SameBytesOnOneAndTwoCoresDecodingToThePixelsOfAOnePieceEncode) {
    const CaptureCase row = GetParam();
    const auto oneCore = workerOn(row.width, row.height, nullptr);
    const auto twoCores = workerOn(row.width, row.height, std::make_shared<StripPool>(1));
    const std::vector<std::uint8_t> expected = capture(*oneCore, row);
    const std::vector<std::uint8_t> got = capture(*twoCores, row);
    EXPECT_TRUE(got == expected) << "the strips follow the picture's size, not the cores";
    if (expected.empty()) {
        return;
    }
    // The pixels of the one-piece encoder, on the picture the capture encoded.
    const testing::DecodedJpeg gotPixels = testing::decodeJpeg(got);
    const PictureSize size = scaledPictureSize({row.width, row.height}, static_cast<std::uint8_t>(row.scale));
    ASSERT_EQ(gotPixels.width, size.width);
    ASSERT_EQ(gotPixels.height, size.height);
    SoftwarePictureTools tools(testing::testStampFont());
    testing::FakeScreenSource screen(row.width, row.height);
    const testing::BusyPicture busy(row.width, row.height, 7);
    std::memcpy(screen.pixels().data(), busy.pixels.data(), busy.pixels.size());
    FrameView picture = screen.grabPrimaryMonitor();
    if (row.scale != 100) {
        picture = tools.scale(picture, size.width, size.height);
    }
    const std::string text =
        stampText(row.date, row.time, testing::fixedLocalTime(), StampSeparators{"/", ":"});
    if (!text.empty()) {
        tools.stamp(picture, text);
    }
    EXPECT_TRUE(gotPixels.rgb == testing::decodeJpeg(encodeJpeg(picture)).rgb);
    EXPECT_EQ(got != encodeJpeg(picture), size.height > kJpegStripRows) << "restart markers between strips";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, StripCapture,
    ::testing::Values(CaptureCase{1, 1, 100, false, false}, CaptureCase{300, 17, 100, true, true},
                      CaptureCase{4097, 300, 100, true, false}, CaptureCase{1366, 768, 100, false, true},
                      CaptureCase{1366, 768, 50, true, true}, CaptureCase{1366, 768, 33, false, false},
                      CaptureCase{1366, 768, 1, true, true}, CaptureCase{1366, 768, 0, true, true},
                      CaptureCase{1024, 777, 255, true, true}, CaptureCase{1920, 1080, 100, true, true},
                      CaptureCase{333, 517, 77, false, true}),
    [](const auto& test) {
        const CaptureCase& row = test.param;
        return std::to_string(row.width) + "x" + std::to_string(row.height) + "_z" +
               std::to_string(row.scale) + (row.date ? "_d" : "") + (row.time ? "_t" : "");
    });

} // namespace
} // namespace vexa
