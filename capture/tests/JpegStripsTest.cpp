// A JPEG made in strips and joined with restart markers against the one-piece encoder.
#include "JpegStrips.h"

#include "CaptureError.h"
#include "JpegDecode.h"
#include "JpegEncoder.h"
#include "StripPlan.h"
#include "StripPool.h"
#include "StripTestSupport.h"

#include <QByteArray>
#include <QImage>
#include <csetjmp>
#include <cstdio>
#include <gtest/gtest.h>
#include <jpeglib.h>

namespace vexa {
namespace {

using testing::BusyPicture;
using testing::runStripsBackwards;

/// What libjpeg itself writes for `picture` in one piece with a restart marker every
/// `restartRows` rows: the settings of the capture encoder, written out here on their own.
std::vector<std::uint8_t> libjpegWithRestarts(const FrameView& picture, int restartRows) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    info.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&info, 100, TRUE);
    info.restart_in_rows = restartRows / 16; // MCU rows at 4:2:0
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = picture.row(static_cast<int>(info.next_scanline));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

/// The markers of the entropy-coded data, in order (restart markers and the end of image).
std::vector<int> scanMarkers(const std::vector<std::uint8_t>& jpeg) {
    std::vector<int> markers;
    std::size_t position = 2;
    while (jpeg[position + 1] != 0xDA) {
        position += 2 + static_cast<std::size_t>(jpeg[position + 2] << 8 | jpeg[position + 3]);
    }
    for (std::size_t i = position; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] != 0x00 && jpeg[i + 1] != 0xDA && jpeg[i + 1] != 0xFF) {
            markers.push_back(jpeg[i + 1]);
        }
    }
    return markers;
}

/// The restart interval the stream states, 0 without a DRI segment.
int restartInterval(const std::vector<std::uint8_t>& jpeg) {
    std::size_t position = 2;
    while (jpeg[position + 1] != 0xDA) {
        if (jpeg[position + 1] == 0xDD) {
            return jpeg[position + 4] << 8 | jpeg[position + 5];
        }
        position += 2 + static_cast<std::size_t>(jpeg[position + 2] << 8 | jpeg[position + 3]);
    }
    return 0;
}

/// Qt's JPEG reader's view of the stream, as R, G, B bytes.
std::vector<std::uint8_t> decodeWithQt(const std::vector<std::uint8_t>& jpeg) {
    QImage image = QImage::fromData(
        QByteArray(reinterpret_cast<const char*>(jpeg.data()), static_cast<qsizetype>(jpeg.size())), "JPEG");
    image = image.convertToFormat(QImage::Format_RGB888);
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = image.constScanLine(y);
        rgb.insert(rgb.end(), line, line + image.width() * 3);
    }
    return rgb;
}

struct StripCase {
    int width, height, stripRows;
};

class JpegStrips : public ::testing::TestWithParam<StripCase> {};

TEST_P(JpegStrips, JoinedStreamIsLibjpegsOwnRestartStreamAndDecodesToTheOnePiecePixels) {
    const StripCase row = GetParam();
    const BusyPicture picture(row.width, row.height);
    const std::vector<std::uint8_t> joined =
        encodeJpegInStrips(picture.view, row.stripRows, runStripsBackwards);

    // Byte for byte what one libjpeg pass writes with a restart every strip.
    EXPECT_EQ(joined, libjpegWithRestarts(picture.view, row.stripRows));
    const int mcuColumns = (row.width + 15) / 16;
    EXPECT_EQ(restartInterval(joined), mcuColumns * row.stripRows / 16);

    // Exactly the pixels of the one-piece stream, through libjpeg-turbo and through Qt's reader.
    const std::vector<std::uint8_t> onePiece = encodeJpeg(picture.view);
    const testing::DecodedJpeg expected = testing::decodeJpeg(onePiece);
    const testing::DecodedJpeg got = testing::decodeJpeg(joined);
    ASSERT_EQ(got.width, row.width);
    ASSERT_EQ(got.height, row.height);
    EXPECT_TRUE(got.rgb == expected.rgb);
    EXPECT_TRUE(decodeWithQt(joined) == expected.rgb);
}

INSTANTIATE_TEST_SUITE_P(Sizes, JpegStrips,
                         ::testing::Values(StripCase{1920, 1080, 544}, // two strips, as on two cores
                                           StripCase{33, 300, 16},     // restart markers cycle over RST0..7
                                           StripCase{17, 257, 128},    // last strip of one row
                                           StripCase{4097, 270, 128},  // a partial MCU at the right
                                           StripCase{1, 300, 32},      // one pixel wide
                                           StripCase{683, 384, 128},   // 50 % of 1366 x 768
                                           StripCase{450, 253, 48}),   // 33 %, a partial MCU row at the end
                         [](const auto& test) {
                             return std::to_string(test.param.width) + "x" +
                                    std::to_string(test.param.height) + "_strips_of_" +
                                    std::to_string(test.param.stripRows);
                         });

TEST(JpegStripsMarkers, RestartMarkersCycleBetweenStripsAndNoneInside) {
    const BusyPicture picture(40, 16 * 19 + 5); // 20 strips of one MCU row
    const std::vector<std::uint8_t> joined = encodeJpegInStrips(picture.view, 16, runStripsBackwards);
    std::vector<int> expected;
    for (int i = 0; i < 19; ++i) {
        expected.push_back(0xD0 + i % 8);
    }
    expected.push_back(0xD9);
    EXPECT_EQ(scanMarkers(joined), expected);
    EXPECT_EQ(restartInterval(joined), 3);
    EXPECT_EQ(restartInterval(encodeJpeg(picture.view)), 0) << "one piece has no restart interval";
}

TEST(JpegStripsMarkers, PicturesNoTallerThanAStripOrWithBadStripsStayInOnePiece) {
    const BusyPicture picture(100, 64);
    const std::vector<std::uint8_t> onePiece = encodeJpeg(picture.view);
    for (const int stripRows : {64, 80, 0, -16, 24}) {
        EXPECT_EQ(encodeJpegInStrips(picture.view, stripRows, runStripsBackwards), onePiece) << stripRows;
    }
    // More MCUs in a strip than a restart interval can state: 257 MCUs a row times 256 rows.
    std::vector<std::uint8_t> plain(4097u * 4200u * 4u, 0x40);
    const FrameView wide{plain.data(), 4097, 4200, 4097 * 4};
    EXPECT_EQ(restartInterval(encodeJpegInStrips(wide, 16 * 256, runStripsBackwards)), 0);
}

TEST(JpegStripsMarkers, AFailingStripFailsTheWholePicture) {
    std::vector<std::uint8_t> row(70000 * 4 * 40);
    const FrameView tooWide{row.data(), 70000, 40, 70000 * 4};
    StripPool pool(1);
    EXPECT_THROW(
        encodeJpegInStrips(tooWide, 16,
                           [&pool](std::size_t count, const std::function<void(std::size_t)>& strip) {
                               pool.run(count, strip);
                           }),
        CaptureError);
}

TEST(JpegStripPlan, StripsFollowThePictureSizeAlone) {
    const struct {
        int width, height, stripRows;
    } rows[] = {
        {1920, 1080, kJpegStripRows},
        {3840, 2160, kJpegStripRows},
        {65500, 1080, kJpegStripRows},
        {1920, kJpegStripRows + 1, kJpegStripRows}, // a last strip of one row
        {1920, kJpegStripRows, 0},                  // no taller than a strip: one piece
        {19, 10, 0},                                // z=1 of 1920x1080
        {0, 1080, 0},
        {1, 1, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(jpegStripRows(row.width, row.height), row.stripRows) << row.width << "x" << row.height;
    }
    EXPECT_EQ(kJpegStripRows % kJpegMcuRows, 0);
}

} // namespace
} // namespace vexa
