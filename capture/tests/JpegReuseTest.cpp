// Pictures whose unchanged strips are copied from the last picture of their size, against the
// same pictures encoded afresh: byte for byte, with only the changed strips encoded.
#include "CaptureTestSupport.h"
#include "JpegDecode.h"
#include "JpegEncoder.h"
#include "JpegStrips.h"
#include "KeptPictures.h"
#include "ScreenCapture.h"
#include "StripPool.h"
#include "StripTestSupport.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace vexa {
namespace {

using testing::BusyPicture;

/// Changes the pixels of the second picture.
using Change = std::function<void(BusyPicture&)>;

void setPixel(BusyPicture& picture, int x, int y) { picture.view.row(y)[4 * x + 1] ^= 0x01; }

struct ReuseCase {
    const char* name;
    int width, height;
    Change change;
    std::size_t encodedStrips; ///< strips the second picture encodes
};

class JpegReuse : public ::testing::TestWithParam<ReuseCase> {};

TEST_P(JpegReuse, SecondPictureIsItsFreshEncodeWithOnlyTheChangedStripsEncoded) {
    const ReuseCase& row = GetParam();
    StripPool pool(1);
    const StripRunner onPool = [&pool](std::size_t count, const std::function<void(std::size_t)>& strip) {
        pool.run(count, strip);
    };
    for (const StripRunner& runner : {StripRunner(testing::runStripsBackwards), onPool}) {
        BusyPicture picture(row.width, row.height);
        KeptPicture kept;
        const int stripRows = jpegStripRows(row.width, row.height);
        const ReusedJpeg first = encodeJpegReusing(picture.view, stripRows, kept, runner);
        EXPECT_TRUE(first.bytes == encodeJpegInStrips(picture.view, stripRows, runner));
        row.change(picture);
        const ReusedJpeg second = encodeJpegReusing(picture.view, stripRows, kept, runner);
        EXPECT_TRUE(second.bytes == encodeJpegInStrips(picture.view, stripRows, runner))
            << "not the fresh encode's bytes";
        EXPECT_EQ(second.encodedStrips, row.encodedStrips);
        EXPECT_TRUE(testing::decodeJpeg(second.bytes).rgb ==
                    testing::decodeJpeg(encodeJpeg(picture.view)).rgb);
        // Back to a kept picture of another size and back again: nothing stale is reused.
        BusyPicture other(row.width + 16, row.height, 3);
        EXPECT_TRUE(
            encodeJpegReusing(other.view, jpegStripRows(other.view.width, row.height), kept, runner).bytes ==
            encodeJpegInStrips(other.view, jpegStripRows(other.view.width, row.height), runner));
        EXPECT_EQ(encodeJpegReusing(picture.view, stripRows, kept, runner).encodedStrips,
                  first.encodedStrips);
    }
}

constexpr int kRows = kJpegStripRows;

INSTANTIATE_TEST_SUITE_P(
    Changes, JpegReuse,
    ::testing::Values(
        ReuseCase{"no_change", 640, 8 * kRows, [](BusyPicture&) {}, 0},
        ReuseCase{"first_strip_first_pixel", 640, 8 * kRows, [](BusyPicture& p) { setPixel(p, 0, 0); }, 1},
        ReuseCase{"middle_strip_last_row", 640, 8 * kRows,
                  [](BusyPicture& p) { setPixel(p, 333, 4 * kRows - 1); }, 1},
        ReuseCase{"last_strip_last_pixel", 640, 8 * kRows,
                  [](BusyPicture& p) { setPixel(p, 639, 8 * kRows - 1); }, 1},
        ReuseCase{"only_the_unused_byte", 640, 8 * kRows, [](BusyPicture& p) { p.view.row(5)[3] = 0; },
                  1}, // re-encoded, to the same bytes
        ReuseCase{"the_stamps_strip", 640, 8 * kRows,
                  [](BusyPicture& p) { testing::testStampFont().draw(p.view, "2027/01/04 19:30:00"); }, 1},
        ReuseCase{"two_strips_across_a_boundary", 640, 8 * kRows,
                  [](BusyPicture& p) { p.fill(100, 3 * kRows - 2, 50, 4, 255, 0, 0); }, 2},
        ReuseCase{"every_strip", 640, 8 * kRows,
                  [](BusyPicture& p) { p.fill(7, 0, 1, 8 * kRows, 0, 0, 255); }, 8},
        ReuseCase{"height_not_a_multiple_last_strip", 300, 5 * kRows + 9,
                  [](BusyPicture& p) { setPixel(p, 299, 5 * kRows + 8); }, 1},
        ReuseCase{"height_not_a_multiple_no_change", 300, 5 * kRows + 9, [](BusyPicture&) {}, 0},
        ReuseCase{"one_piece_unchanged", 683, kRows, [](BusyPicture&) {}, 0},
        ReuseCase{"one_piece_changed", 19, 10, [](BusyPicture& p) { setPixel(p, 18, 9); }, 1},
        ReuseCase{"width_not_a_multiple", 1367, 3 * kRows, [](BusyPicture& p) { setPixel(p, 1366, kRows); },
                  1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(JpegReuseFailure, AFailedPictureLeavesTheKeptOneUsable) {
    BusyPicture picture(640, 4 * kRows);
    KeptPicture kept;
    encodeJpegReusing(picture.view, kRows, kept, testing::runStripsBackwards);
    picture.fill(0, 0, 640, 4 * kRows, 1, 2, 3);
    // The third strip fails before it is encoded: the fourth has its new pixels, the others their old.
    const StripRunner failingAtTwo = [](std::size_t count, const std::function<void(std::size_t)>& strip) {
        for (std::size_t i = count; i > 0; --i) {
            if (i - 1 == 2) {
                throw CaptureError("broken strip");
            }
            strip(i - 1);
        }
    };
    EXPECT_THROW(encodeJpegReusing(picture.view, kRows, kept, failingAtTwo), CaptureError);
    const ReusedJpeg after = encodeJpegReusing(picture.view, kRows, kept, testing::runStripsBackwards);
    EXPECT_EQ(after.encodedStrips, 3u);
    EXPECT_TRUE(after.bytes == encodeJpegInStrips(picture.view, kRows, testing::runStripsBackwards));
}

/// A clock the test moves on: the stamp's seconds.
struct SteppedClock {
    int seconds = 0;
    std::tm operator()() const {
        std::tm time = testing::fixedLocalTime();
        time.tm_sec = seconds % 60;
        return time;
    }
};

struct CaptureCase {
    int width, height, scale;
    bool stamp;
    std::size_t helpers;
};

class CaptureReuse : public ::testing::TestWithParam<CaptureCase> {};

/// Captures of a screen that changes in several ways between pictures, by a worker that keeps
/// pictures and by one that encodes afresh every time: the same bytes each time.
TEST_P(CaptureReuse, EveryPictureIsByteForByteTheFreshOne) {
    const CaptureCase row = GetParam();
    auto clock = std::make_shared<SteppedClock>();
    const LocalClock localTime = [clock] { return (*clock)(); };
    auto screen = std::make_unique<testing::FakeScreenSource>(row.width, row.height);
    testing::FakeScreenSource& painter = *screen;
    const BusyPicture busy(row.width, row.height, 5);
    std::memcpy(painter.pixels().data(), busy.pixels.data(), busy.pixels.size());
    auto strips = row.helpers == 0 ? nullptr : std::make_shared<StripPool>(row.helpers);
    auto kept = std::make_shared<KeptPictures>();
    CaptureWorker keeping(std::move(screen),
                          std::make_unique<SoftwarePictureTools>(testing::testStampFont(), strips, kept),
                          StampSeparators{}, localTime);

    const std::function<void()> changes[] = {
        [] {},                                                               // nothing
        [&] { ++clock->seconds; },                                           // the stamp alone
        [&] { painter.fill(row.width / 2, row.height / 2, 1, 1, 9, 9, 9); }, // one pixel in the middle
        [&] { painter.fill(0, row.height - 1, row.width, 1, 0, 200, 0); },   // the last row
        [&] { painter.fill(0, 0, row.width, row.height, 30, 60, 90); },      // everything
        [] {},
        [&] { painter.fill(row.width / 3, 0, row.width / 3, row.height / 2, 250, 0, 0); },
    };
    for (std::size_t step = 0; step < std::size(changes); ++step) {
        changes[step]();
        TScreenCapture capture(keeping);
        capture.SetScale(static_cast<std::uint8_t>(row.scale));
        capture.ShowDate = capture.ShowTime = row.stamp;
        const std::vector<std::uint8_t> got = capture.Capture();

        auto freshScreen = std::make_unique<testing::FakeScreenSource>(row.width, row.height);
        freshScreen->pixels() = painter.pixels();
        CaptureWorker fresh(std::move(freshScreen),
                            std::make_unique<SoftwarePictureTools>(testing::testStampFont()),
                            StampSeparators{}, localTime);
        TScreenCapture freshCapture(fresh);
        freshCapture.SetScale(static_cast<std::uint8_t>(row.scale));
        freshCapture.ShowDate = freshCapture.ShowTime = row.stamp;
        EXPECT_TRUE(got == freshCapture.Capture()) << "step " << step;
    }
    EXPECT_EQ(kept->sizeCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, CaptureReuse,
    ::testing::Values(CaptureCase{1366, 768, 100, true, 0}, CaptureCase{1366, 768, 100, false, 1},
                      CaptureCase{1366, 768, 50, true, 1}, CaptureCase{1366, 768, 50, false, 0},
                      CaptureCase{1024, 777, 1, true, 1}, CaptureCase{640, 480, 255, true, 1},
                      CaptureCase{640, 480, 255, false, 0}, CaptureCase{333, 517, 77, true, 1}),
    [](const auto& test) {
        const CaptureCase& row = test.param;
        return std::to_string(row.width) + "x" + std::to_string(row.height) + "_z" +
               std::to_string(row.scale) + (row.stamp ? "_stamped" : "") + "_on_" +
               std::to_string(row.helpers + 1) + "_cores";
    });

TEST(CaptureReuseSizes, ASizeChangeBetweenPicturesGivesTheFreshPicture) {
    auto kept = std::make_shared<KeptPictures>();
    std::vector<std::uint8_t> previous;
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{1024, 768}, std::pair{800, 600}}) {
        auto screen = std::make_unique<testing::FakeScreenSource>(width, height);
        const BusyPicture busy(width, height, 2);
        std::memcpy(screen->pixels().data(), busy.pixels.data(), busy.pixels.size());
        CaptureWorker worker(std::move(screen),
                             std::make_unique<SoftwarePictureTools>(testing::testStampFont(), nullptr, kept),
                             StampSeparators{}, testing::fixedLocalTime);
        TScreenCapture capture(worker);
        EXPECT_TRUE(capture.Capture() ==
                    encodeJpegInStrips(busy.view, jpegStripRows(width, height), runStripsInOrder));
    }
    EXPECT_EQ(kept->sizeCount(), 2u);
}

} // namespace
} // namespace vexa
