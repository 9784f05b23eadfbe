// TScreenCapture and the capture endpoint on a fake screen.
#include "ScreenCapture.h"

#include "CaptureEndpoint.h"
#include "CaptureTestSupport.h"
#include "JpegDecode.h"
#include "TextError.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

using testing::DecodedJpeg;
using testing::decodeJpeg;

void expectColour(const DecodedJpeg& picture, int x, int y, std::vector<int> rgb, int tolerance = 8) {
    const std::vector<int> got = picture.at(x, y);
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(got[channel], rgb[channel], tolerance)
            << "at " << x << "," << y << " channel " << channel;
    }
}

/// The tests' screens are dark blue (0, 0, 128); the stamp is white and black.
bool isStampPixel(const DecodedJpeg& picture, int x, int y) {
    const std::vector<int> rgb = picture.at(x, y);
    return rgb[1] > 0x40 || rgb[2] < 0x40;
}

/// How many rows from the top the stamp covers (looking at its first columns).
int stampRows(const DecodedJpeg& picture) {
    int rows = 0;
    while (rows < picture.height && isStampPixel(picture, 2, rows) && isStampPixel(picture, 4, rows)) {
        ++rows;
    }
    return rows;
}

/// How many columns from the left the stamp covers, in its first rows.
int stampColumns(const DecodedJpeg& picture, int cellHeight) {
    int columns = 0;
    for (int x = 0; x < picture.width; ++x) {
        for (int y = 0; y < cellHeight; ++y) {
            if (isStampPixel(picture, x, y)) {
                columns = x + 1;
            }
        }
    }
    return columns;
}

TEST(TScreenCapture, ScalesToTheTruncatedPercentage) {
    testing::FakeWorker fake(1366, 768);
    const struct {
        int scale, width, height;
    } rows[] = {{100, 1366, 768}, {50, 683, 384}, {33, 450, 253}, {200, 2732, 1536}, {1, 13, 7}};
    for (const auto& row : rows) {
        TScreenCapture capture(*fake.worker);
        capture.SetScale(static_cast<std::uint8_t>(row.scale));
        const DecodedJpeg picture = decodeJpeg(capture.Capture());
        EXPECT_EQ(picture.width, row.width) << row.scale;
        EXPECT_EQ(picture.height, row.height) << row.scale;
    }
}

TEST(TScreenCapture, ZeroSizedPictureIsAnEmptyStream) {
    testing::FakeWorker fake(99, 99);
    for (const int scale : {0, 1}) {
        TScreenCapture capture(*fake.worker);
        capture.SetScale(static_cast<std::uint8_t>(scale));
        EXPECT_TRUE(capture.Capture().empty()) << scale;
    }
}

TEST(TScreenCapture, KeepsColoursThroughScaling) {
    testing::FakeWorker fake(400, 200);
    fake.screen->fill(0, 0, 200, 100, 255, 0, 0);
    fake.screen->fill(200, 0, 200, 100, 0, 255, 0);
    fake.screen->fill(0, 100, 200, 100, 0, 0, 255);
    fake.screen->fill(200, 100, 200, 100, 255, 255, 0);
    for (const int scale : {100, 50, 10, 255}) {
        TScreenCapture capture(*fake.worker);
        capture.SetScale(static_cast<std::uint8_t>(scale));
        const DecodedJpeg picture = decodeJpeg(capture.Capture());
        const int w = picture.width;
        const int h = picture.height;
        SCOPED_TRACE(scale);
        expectColour(picture, w / 4, h / 4, {255, 0, 0});
        expectColour(picture, 3 * w / 4, h / 4, {0, 255, 0});
        expectColour(picture, w / 4, 3 * h / 4, {0, 0, 255});
        expectColour(picture, 3 * w / 4, 3 * h / 4, {255, 255, 0});
    }
}

TEST(TScreenCapture, ReductionsAverageFineDetail) {
    // A one-pixel checkerboard becomes an even grey when reduced, at every ratio: no stripes,
    // no single colour picked from it.
    testing::FakeWorker fake(400, 200);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 400; ++x) {
            const std::uint8_t value = ((x + y) % 2) ? 255 : 0;
            fake.screen->fill(x, y, 1, 1, value, value, value);
        }
    }
    for (const int scale : {50, 33, 25, 20, 10, 3}) {
        TScreenCapture capture(*fake.worker);
        capture.SetScale(static_cast<std::uint8_t>(scale));
        const DecodedJpeg picture = decodeJpeg(capture.Capture());
        SCOPED_TRACE(scale);
        for (int x = 0; x < picture.width; x += 3) {
            expectColour(picture, x, picture.height / 2, {128, 128, 128}, 8);
        }
    }
}

TEST(TScreenCapture, StampSitsAtTopLeftWithTheSameSizeAtEveryScale) {
    testing::FakeWorker fake(800, 600);
    fake.screen->fill(0, 0, 800, 600, 0, 0, 128);
    int firstHeight = -1;
    for (const int scale : {10, 100, 200}) {
        TScreenCapture capture(*fake.worker);
        capture.SetScale(static_cast<std::uint8_t>(scale));
        capture.ShowDate = true;
        capture.ShowTime = true;
        const DecodedJpeg picture = decodeJpeg(capture.Capture());
        const int rows = stampRows(picture);
        EXPECT_EQ(rows, testing::testStampFont().cellHeight()) << scale;
        if (firstHeight < 0) {
            firstHeight = rows;
        }
        EXPECT_EQ(rows, firstHeight);
        // Past the text the picture shows the screen again.
        const int textWidth = testing::testStampFont().textWidth("2007/09/04 13:05:09");
        if (textWidth + 4 < picture.width) {
            expectColour(picture, textWidth + 4, 2, {0, 0, 128}, 12);
        }
        expectColour(picture, picture.width / 2, picture.height - 2, {0, 0, 128}, 12);
    }
}

TEST(TScreenCapture, StampWidthFollowsTheChosenText) {
    testing::FakeWorker fake(600, 100);
    fake.screen->fill(0, 0, 600, 100, 0, 0, 128);
    const StampFont& font = testing::testStampFont();
    const auto whiteWidth = [&](bool date, bool time) {
        TScreenCapture capture(*fake.worker);
        capture.ShowDate = date;
        capture.ShowTime = time;
        return stampColumns(decodeJpeg(capture.Capture()), font.cellHeight());
    };
    EXPECT_EQ(whiteWidth(false, false), 0);
    EXPECT_NEAR(whiteWidth(true, false), font.textWidth("2007/09/04"), 2);
    EXPECT_NEAR(whiteWidth(false, true), font.textWidth("13:05:09"), 2);
    EXPECT_NEAR(whiteWidth(true, true), font.textWidth("2007/09/04 13:05:09"), 2);
}

TEST(TScreenCapture, ReadsTheTimeAfterTheGrab) {
    int grabsWhenTimeRead = -1;
    testing::FakeScreenSource* screen = nullptr;
    testing::FakeWorker fake(64, 64, [&] {
        grabsWhenTimeRead = screen->grabCount;
        return testing::fixedLocalTime();
    });
    screen = fake.screen;
    TScreenCapture capture(*fake.worker);
    capture.ShowTime = true;
    capture.Capture();
    EXPECT_EQ(grabsWhenTimeRead, 1);
}

TEST(TScreenCapture, PassesScreenFailuresOnAndLogsThem) {
    auto source = std::make_unique<testing::FakeScreenSource>(64, 64);
    source->beforeGrab = [] { throw CaptureError("Cannot open display \":42\""); };
    std::vector<std::string> lines;
    CaptureWorker worker(
        std::move(source), testing::testPictureTools(), StampSeparators{}, testing::fixedLocalTime,
        std::make_shared<CaptureFailureLog>([&](const std::string& line) { lines.push_back(line); }));
    TScreenCapture capture(worker);
    EXPECT_THROW(capture.Capture(), CaptureError);
    EXPECT_THROW(capture.Capture(), CaptureError);
    EXPECT_EQ(lines, (std::vector<std::string>{"capture failed: Cannot open display \":42\""}));
}

struct EndpointRow {
    const char* name;
    std::string document;
    ParameterList params;
    int width; // -1: the response is left untouched; 0: empty JPEG stream
    bool stamped;
};

void PrintTo(const EndpointRow& row, std::ostream* out) { *out << row.name; }

class Endpoint : public ::testing::TestWithParam<EndpointRow> {};

TEST_P(Endpoint, AppliesDocumentAndParameterRules) {
    const EndpointRow& row = GetParam();
    testing::FakeWorker fake(1000, 500);
    fake.screen->fill(0, 0, 1000, 500, 0, 0, 128);
    HttpRequestInfo request;
    request.document = row.document;
    request.params = row.params;
    EXPECT_EQ(answersWithoutPicture(request), row.width < 0) << "only pictures need a capture thread";
    HttpResponseInfo response;
    ServerCommandGet(*fake.worker, request, response);
    if (row.width < 0) {
        EXPECT_FALSE(response.ContentStream.has_value());
        EXPECT_EQ(response.ContentType, "text/html; charset=utf-8");
        EXPECT_EQ(fake.screen->grabCount, 0);
        return;
    }
    ASSERT_TRUE(response.ContentStream.has_value());
    EXPECT_EQ(response.ContentType, "image/jpeg");
    EXPECT_EQ(response.ResponseNo, 200);
    if (row.width == 0) {
        EXPECT_TRUE(response.ContentStream->empty());
        return;
    }
    const DecodedJpeg picture = decodeJpeg(*response.ContentStream);
    EXPECT_EQ(picture.width, row.width);
    EXPECT_EQ(stampRows(picture) > 0, row.stamped);
}

const EndpointRow kEndpointRows[] = {
    {"plain", "/capture", {}, 1000, false},
    {"upper_case", "/CAPTURE", {}, 1000, false},
    {"half_with_stamp", "/capture", {"z=50", "d", "t"}, 500, true},
    {"names_ignore_case", "/Capture", {"Z=50", "D=0"}, 500, true},
    {"time_only", "/capture", {"t=1"}, 1000, true},
    {"empty_z", "/capture", {"z="}, 1000, false},
    {"bare_z", "/capture", {"z"}, 1000, false},
    {"wraps_300", "/capture", {"z=300"}, 440, false},
    {"minus_one_is_255", "/capture", {"z=-1"}, 2550, false},
    {"hex", "/capture", {"z=0x20"}, 320, false},
    {"plus_sign", "/capture", {"z=+50"}, 500, false},
    {"blank_then_digits", "/capture", {"z= 50"}, 500, false},
    {"first_z_wins", "/capture", {"z=50", "z=25"}, 500, false},
    {"bare_z_then_value", "/capture", {"z", "z=25"}, 250, false},
    {"zero", "/capture", {"z=0"}, 0, false},
    {"multiple_of_256", "/capture", {"z=512"}, 0, false},
    {"612_is_100", "/capture", {"z=612"}, 1000, false},
    {"other_parameters_ignored", "/capture", {"x=1", "dd", "tt=1"}, 1000, false},
    {"trailing_slash", "/capture/", {"z=50"}, -1, false},
    {"extension", "/capture.jpg", {}, -1, false},
    {"root", "/", {}, -1, false},
    {"asterisk", "*", {}, -1, false},
};

INSTANTIATE_TEST_SUITE_P(Requests, Endpoint, ::testing::ValuesIn(kEndpointRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Endpoint, RefusesAScaleThatIsNoInteger) {
    testing::FakeWorker fake(100, 100);
    for (const char* value : {"abc", "50%", "1e2", "4294967296"}) {
        HttpRequestInfo request;
        request.document = "/capture";
        request.params = {std::string("z=") + value};
        EXPECT_TRUE(answersWithoutPicture(request)) << "the error needs no capture thread";
        HttpResponseInfo response;
        try {
            ServerCommandGet(*fake.worker, request, response);
            ADD_FAILURE() << value;
        } catch (const TextError& error) {
            EXPECT_EQ(std::string(error.what()), "'" + std::string(value) + "' は整数ではありません");
        }
        EXPECT_FALSE(response.ContentStream.has_value());
    }
    EXPECT_EQ(fake.screen->grabCount, 0);
}

} // namespace
} // namespace vexa
