// The X11 screen source against private Xvfb servers of different depths.
#include "X11ScreenSource.h"

#include "CaptureError.h"
#include "RootPicture.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace vexa {
namespace {

using testing::BgrxPicture;
using testing::XvfbServer;

/// Four coloured quarters with a white square in the middle.
BgrxPicture knownPicture(int width, int height) {
    BgrxPicture picture{width, height,
                        std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    picture.fill(0, 0, width / 2, height / 2, 255, 0, 0);
    picture.fill(width / 2, 0, width - width / 2, height / 2, 0, 255, 0);
    picture.fill(0, height / 2, width / 2, height - height / 2, 0, 0, 255);
    picture.fill(width / 2, height / 2, width - width / 2, height - height / 2, 0, 0, 0);
    picture.fill(width / 2 - 5, height / 2 - 5, 10, 10, 255, 255, 255);
    return picture;
}

std::vector<int> rgbAt(const FrameView& frame, int x, int y) {
    const std::uint8_t* pixel = frame.row(y) + 4 * x;
    return {pixel[2], pixel[1], pixel[0]};
}

struct ScreenCase {
    const char* name;
    int depth;
    bool sharedMemory;
};

void PrintTo(const ScreenCase& row, std::ostream* out) { *out << row.name; }

class X11Screens : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(X11Screens, GrabsTheWholeScreenWithExactColours) {
    const ScreenCase& screen = GetParam();
    XvfbServer xvfb({320, 200, screen.depth, screen.sharedMemory});
    testing::showOnRootWindow(xvfb.displayName(), knownPicture(320, 200));

    X11ScreenSource source(xvfb.displayName());
    for (int round = 0; round < 2; ++round) { // the second grab reuses connection and segment
        const FrameView frame = source.grabPrimaryMonitor();
        ASSERT_EQ(frame.width, 320);
        ASSERT_EQ(frame.height, 200);
        EXPECT_EQ(source.usesSharedMemory(), screen.sharedMemory);
        EXPECT_EQ(rgbAt(frame, 10, 10), (std::vector<int>{255, 0, 0}));
        EXPECT_EQ(rgbAt(frame, 310, 10), (std::vector<int>{0, 255, 0}));
        EXPECT_EQ(rgbAt(frame, 10, 190), (std::vector<int>{0, 0, 255}));
        EXPECT_EQ(rgbAt(frame, 310, 190), (std::vector<int>{0, 0, 0}));
        EXPECT_EQ(rgbAt(frame, 160, 100), (std::vector<int>{255, 255, 255}));
        EXPECT_EQ(rgbAt(frame, 0, 0), (std::vector<int>{255, 0, 0}));
        EXPECT_EQ(rgbAt(frame, 319, 199), (std::vector<int>{0, 0, 0}));
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, X11Screens,
                         ::testing::Values(ScreenCase{"depth24_shm", 24, true},
                                           ScreenCase{"depth24_plain", 24, false},
                                           ScreenCase{"depth16_shm", 16, true},
                                           ScreenCase{"depth16_plain", 16, false}),
                         [](const auto& row) { return std::string(row.param.name); });

/// Splits the screen into two RandR monitors side by side, the right one primary.
void defineTwoMonitors(const std::string& displayName, int width, int height) {
    Display* display = XOpenDisplay(displayName.c_str());
    ASSERT_NE(display, nullptr);
    const struct {
        const char* name;
        int x;
        bool primary;
    } monitors[] = {{"VEXA-LEFT", 0, false}, {"VEXA-RIGHT", width / 2, true}};
    for (const auto& monitor : monitors) {
        XRRMonitorInfo* info = XRRAllocateMonitor(display, 0);
        info->name = XInternAtom(display, monitor.name, False);
        info->primary = monitor.primary;
        info->x = monitor.x;
        info->y = 0;
        info->width = width / 2;
        info->height = height;
        info->mwidth = 100;
        info->mheight = 100;
        XRRSetMonitor(display, DefaultRootWindow(display), info);
        XRRFreeMonitors(info);
    }
    XSync(display, False);
    XCloseDisplay(display);
}

TEST(X11ScreenSource, GrabsOnlyThePrimaryMonitor) {
    XvfbServer xvfb({640, 200, 24, true});
    testing::showOnRootWindow(xvfb.displayName(), knownPicture(640, 200));
    defineTwoMonitors(xvfb.displayName(), 640, 200);
    X11ScreenSource source(xvfb.displayName());
    const FrameView frame = source.grabPrimaryMonitor();
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 200);
    EXPECT_EQ(rgbAt(frame, 5, 5), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(rgbAt(frame, 5, 195), (std::vector<int>{0, 0, 0}));
}

TEST(X11ScreenSource, NamesAMissingDisplay) {
    X11ScreenSource source(":4095");
    try {
        source.grabPrimaryMonitor();
        FAIL() << "no failure";
    } catch (const CaptureError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot open display \":4095\"");
    }
}

TEST(X11ScreenSource, RecoversWhenTheDisplayComesBack) {
    XvfbServer xvfb({160, 100, 24, true});
    testing::showOnRootWindow(xvfb.displayName(), knownPicture(160, 100));
    X11ScreenSource source(xvfb.displayName());
    EXPECT_EQ(source.grabPrimaryMonitor().width, 160);

    xvfb.stop();
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            source.grabPrimaryMonitor();
            ADD_FAILURE() << "grab without a display";
        } catch (const CaptureError& error) {
            EXPECT_NE(std::string(error.what()).find("\"" + xvfb.displayName() + "\""), std::string::npos)
                << error.what();
        }
    }

    xvfb.restart();
    testing::showOnRootWindow(xvfb.displayName(), knownPicture(160, 100));
    const FrameView frame = source.grabPrimaryMonitor();
    EXPECT_EQ(frame.width, 160);
    EXPECT_EQ(rgbAt(frame, 5, 5), (std::vector<int>{255, 0, 0}));
}

TEST(X11ScreenSource, AConnectionKeptFromBeforeTheDisplayWentAwayCostsNoFailedGrab) {
    XvfbServer xvfb({160, 100, 24, true});
    testing::showOnRootWindow(xvfb.displayName(), knownPicture(160, 100));
    X11ScreenSource source(xvfb.displayName());
    EXPECT_EQ(source.grabPrimaryMonitor().width, 160);

    // Nothing is grabbed while the display is away: the kept connection hears of it only now.
    xvfb.stop();
    xvfb.restart();
    testing::showOnRootWindow(xvfb.displayName(), knownPicture(160, 100));
    const FrameView frame = source.grabPrimaryMonitor();
    EXPECT_EQ(frame.width, 160);
    EXPECT_EQ(rgbAt(frame, 5, 5), (std::vector<int>{255, 0, 0}));
}

TEST(X11ScreenSource, ReportsTheDefaultDpiWithoutResources) {
    XvfbServer xvfb({64, 64, 24, true});
    EXPECT_EQ(x11ScreenDotsPerInch(xvfb.displayName()), 96);
    EXPECT_EQ(x11ScreenDotsPerInch(":4095"), 96);
}

} // namespace
} // namespace vexa
