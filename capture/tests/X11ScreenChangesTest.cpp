// The X11 screen source while the screen changes under it: X.Org on the dummy driver growing,
// shrinking and getting a new primary monitor through RandR, and an Xvfb that stops answering.
#include "CaptureEndpoint.h"
#include "CaptureError.h"
#include "CaptureTestSupport.h"
#include "HttpServer.h"
#include "JpegDecode.h"
#include "RootPicture.h"
#include "StreamHub.h"
#include "StreamReader.h"
#include "X11ScreenSource.h"
#include "XorgDummyServer.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

using testing::BgrxPicture;
using testing::XorgDummyServer;
using testing::XvfbServer;

/// One colour on the left of `split`, another from there on.
BgrxPicture twoColours(int width, int height, int split, const std::vector<int>& left,
                       const std::vector<int>& right) {
    BgrxPicture picture{width, height,
                        std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    const auto byte = [](int value) { return static_cast<std::uint8_t>(value); };
    picture.fill(0, 0, split, height, byte(left[0]), byte(left[1]), byte(left[2]));
    picture.fill(split, 0, width - split, height, byte(right[0]), byte(right[1]), byte(right[2]));
    return picture;
}

std::vector<int> rgbAt(const FrameView& frame, int x, int y) {
    const std::uint8_t* pixel = frame.row(y) + 4 * x;
    return {pixel[2], pixel[1], pixel[0]};
}

const std::vector<int> kRed{255, 0, 0};
const std::vector<int> kGreen{0, 255, 0};
const std::vector<int> kBlue{0, 0, 255};
const std::vector<int> kWhite{255, 255, 255};

/// The text of the CaptureError a grab throws, or "" when it succeeds.
std::string grabFailure(X11ScreenSource& source) {
    try {
        source.grabPrimaryMonitor();
    } catch (const CaptureError& failure) {
        return failure.what();
    }
    return {};
}

TEST(X11ScreenChanges, EachPictureHasTheScreensSizeAtThatMomentThroughSharedMemory) {
    XorgDummyServer xorg(640, 480);
    testing::RootPainter painter(xorg.displayName());
    X11ScreenSource source(xorg.displayName());
    struct Step {
        const char* mode;
        int width;
        int height;
        std::vector<int> left;
        std::vector<int> right;
    };
    // Opened at the first size, the connection lives through every change.
    const Step steps[] = {
        {"640x480", 640, 480, kRed, kGreen},   {"1024x768", 1024, 768, kBlue, kWhite},
        {"800x600", 800, 600, kGreen, kRed},   {"1280x800", 1280, 800, kWhite, kBlue},
        {"640x480", 640, 480, kGreen, kWhite},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mode);
        xorg.xrandr({"--output", "DUMMY0", "--mode", step.mode});
        painter.show(twoColours(step.width, step.height, step.width / 2, step.left, step.right));
        const FrameView frame = source.grabPrimaryMonitor();
        ASSERT_EQ(frame.width, step.width);
        ASSERT_EQ(frame.height, step.height);
        EXPECT_TRUE(source.usesSharedMemory());
        EXPECT_EQ(rgbAt(frame, 0, 0), step.left);
        EXPECT_EQ(rgbAt(frame, step.width / 2 - 1, step.height - 1), step.left);
        EXPECT_EQ(rgbAt(frame, step.width / 2, 0), step.right);
        EXPECT_EQ(rgbAt(frame, step.width - 1, step.height - 1), step.right);
    }
}

TEST(X11ScreenChanges, AMonitorPluggedInAndMadePrimaryIsTheNextPicture) {
    XorgDummyServer xorg(1024, 768);
    testing::RootPainter painter(xorg.displayName());
    painter.show(twoColours(1024, 768, 512, kRed, kGreen));
    X11ScreenSource source(xorg.displayName());
    ASSERT_EQ(source.grabPrimaryMonitor().width, 1024);

    xorg.xrandr({"--addmode", "DUMMY1", "800x600"});
    xorg.xrandr({"--output", "DUMMY1", "--mode", "800x600", "--pos", "1024x0", "--primary"});
    painter.show(twoColours(1824, 768, 1024, kRed, kBlue));
    const FrameView monitor = source.grabPrimaryMonitor();
    ASSERT_EQ(monitor.width, 800);
    ASSERT_EQ(monitor.height, 600);
    EXPECT_EQ(rgbAt(monitor, 0, 0), kBlue);
    EXPECT_EQ(rgbAt(monitor, 799, 599), kBlue);

    // Back to the first monitor alone: its picture again, and the screen's new size.
    xorg.xrandr({"--output", "DUMMY1", "--off", "--output", "DUMMY0", "--primary"});
    painter.show(twoColours(1024, 768, 512, kWhite, kGreen));
    const FrameView first = source.grabPrimaryMonitor();
    ASSERT_EQ(first.width, 1024);
    ASSERT_EQ(first.height, 768);
    EXPECT_EQ(rgbAt(first, 0, 0), kWhite);
    EXPECT_EQ(rgbAt(first, 1023, 767), kGreen);
}

TEST(X11ScreenChanges, AStreamFollowsTheScreenAcrossChangesOfSize) {
    XorgDummyServer xorg(640, 480);
    // One connection for the test's pictures, made before the stream's threads connect.
    testing::RootPainter painter(xorg.displayName());
    painter.show(twoColours(640, 480, 320, kRed, kGreen));
    const WorkerFactory workers = [display = xorg.displayName()] {
        return std::make_unique<CaptureWorker>(std::make_unique<X11ScreenSource>(display),
                                               testing::testPictureTools(), StampSeparators{},
                                               testing::fixedLocalTime);
    };
    auto hub = std::make_shared<StreamHub>(workers);
    HttpServer server(workers, 2);
    server.OnCommandGet = ServerCommandGet;
    server.DefaultPort = 0;
    server.Network.streams = hub;
    server.SetActive(true);
    testing::StreamReader viewer(server.boundPort(), "/stream?z=25&fps=30", kStreamBoundary);
    ASSERT_NE(viewer.head().find("200 OK"), std::string::npos);

    struct Step {
        const char* mode;
        int width;
        int height;
        std::vector<int> left;
    };
    const Step steps[] = {
        {"640x480", 640, 480, kRed}, {"1024x768", 1024, 768, kBlue}, {"800x600", 800, 600, kWhite}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mode);
        xorg.xrandr({"--output", "DUMMY0", "--mode", step.mode});
        painter.show(twoColours(step.width, step.height, step.width / 2, step.left, kGreen));
        // Parts taken before the change may still be on their way; the new size comes within a few.
        constexpr int kPartsToWait = 60;
        testing::DecodedJpeg picture;
        for (int part = 0; part < kPartsToWait; ++part) {
            const std::optional<std::string> body = viewer.part();
            ASSERT_TRUE(body.has_value()) << "the stream ended";
            picture = testing::decodeJpeg(*body);
            if (picture.width == step.width / 4 && picture.height == step.height / 4 &&
                std::abs(picture.at(2, 2)[0] - step.left[0]) < 8 &&
                std::abs(picture.at(2, 2)[2] - step.left[2]) < 8) {
                break;
            }
        }
        EXPECT_EQ(picture.width, step.width / 4);
        EXPECT_EQ(picture.height, step.height / 4);
        EXPECT_NEAR(picture.at(2, 2)[0], step.left[0], 8);
        EXPECT_NEAR(picture.at(2, 2)[2], step.left[2], 8);
    }
    server.SetActive(false);
}

TEST(X11ScreenChanges, AStoppedServerCostsAtMostTwoSecondsAGrabAndThePictureComesBack) {
    XvfbServer xvfb({160, 100, 24, true});
    // One connection for the test's pictures: the source's connecting thread may still be on its
    // way when the test paints.
    testing::RootPainter painter(xvfb.displayName());
    painter.show(twoColours(160, 100, 80, kRed, kGreen));
    X11ScreenSource source(xvfb.displayName());
    ASSERT_EQ(source.grabPrimaryMonitor().width, 160);

    xvfb.freeze();
    // The first grab waits on the kept connection, the second on a new one that is never answered.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(grabFailure(source),
                  "Display \"" + xvfb.displayName() + "\" did not answer within 2000 ms");
        const auto waited = std::chrono::steady_clock::now() - before;
        EXPECT_GE(waited, std::chrono::milliseconds(1900));
        EXPECT_LT(waited, std::chrono::seconds(3));
    }
    xvfb.thaw();
    painter.show(twoColours(160, 100, 80, kBlue, kWhite));
    const FrameView frame = source.grabPrimaryMonitor();
    ASSERT_EQ(frame.width, 160);
    EXPECT_EQ(rgbAt(frame, 0, 0), kBlue);
    EXPECT_TRUE(source.usesSharedMemory());
}

TEST(X11ScreenChanges, NamesTheMissingScreenOfADisplayThatExists) {
    XvfbServer xvfb({64, 64, 24, true});
    X11ScreenSource source(xvfb.displayName() + ".2");
    EXPECT_EQ(grabFailure(source), "Display \"" + xvfb.displayName() + "\" has no screen 2");
}

} // namespace
} // namespace vexa
