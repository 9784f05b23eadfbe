// Whole captures with the picture tools cutting work into strips on a pool, against one piece.
#include "CaptureTestSupport.h"
#include "JpegDecode.h"
#include "ScreenCapture.h"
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

TEST_P(StripCapture, DecodesToThePixelsOfAOnePieceCapture) {
    const CaptureCase row = GetParam();
    const auto onePiece = workerOn(row.width, row.height, nullptr);
    const auto strips = workerOn(row.width, row.height, std::make_shared<StripPool>(2));
    const std::vector<std::uint8_t> expected = capture(*onePiece, row);
    const std::vector<std::uint8_t> got = capture(*strips, row);
    if (expected.empty()) {
        EXPECT_TRUE(got.empty());
        return;
    }
    const testing::DecodedJpeg expectedPixels = testing::decodeJpeg(expected);
    const testing::DecodedJpeg gotPixels = testing::decodeJpeg(got);
    ASSERT_EQ(gotPixels.width, expectedPixels.width);
    ASSERT_EQ(gotPixels.height, expectedPixels.height);
    EXPECT_TRUE(gotPixels.rgb == expectedPixels.rgb);
    // Pictures of 256 rows and more come in strips: the streams differ by their restart markers.
    EXPECT_EQ(got != expected, expectedPixels.height >= kMinRowsForStrips);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, StripCapture,
    ::testing::Values(CaptureCase{1, 1, 100, false, false}, CaptureCase{300, 17, 100, true, true},
                      CaptureCase{4097, 300, 100, true, false}, CaptureCase{1366, 768, 100, false, true},
                      CaptureCase{1366, 768, 50, true, true}, CaptureCase{1366, 768, 33, false, false},
                      CaptureCase{1366, 768, 1, true, true}, CaptureCase{1366, 768, 0, true, true},
                      CaptureCase{1024, 777, 255, true, true}, CaptureCase{1920, 1080, 100, true, true},
                      CaptureCase{333, 517, 77, false, true}),
    [](const auto& info) {
        const CaptureCase& row = info.param;
        return std::to_string(row.width) + "x" + std::to_string(row.height) + "_z" +
               std::to_string(row.scale) + (row.date ? "_d" : "") + (row.time ? "_t" : "");
    });

} // namespace
} // namespace vexa
