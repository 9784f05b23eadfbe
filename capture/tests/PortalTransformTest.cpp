// Rotated and flipped outputs on the real screen-casting stack: the test desktop sends each
// frame as a compositor's buffer with the output's transform in the frame's metadata, and the
// picture must come out as the person at the screen sees it.
#include "PortalScreenSource.h"
#include "PortalTestDesktop.h"

#include <gtest/gtest.h>
#include <spa/buffer/meta.h>

namespace vexa {
namespace {

using testing::CastPicture;
using testing::PortalTestDesktop;

constexpr std::chrono::seconds kChangeWait{20};

/// The four quarters of the upright picture, {red, green, blue}, so that every turn and mirror
/// image is told apart.
const std::vector<int> kTopLeft{220, 20, 30};
const std::vector<int> kTopRight{30, 200, 60};
const std::vector<int> kBottomLeft{10, 40, 200};
const std::vector<int> kBottomRight{250, 250, 250};

/// The upright picture: `width` x `height` in four coloured quarters.
CastPicture quarters(int width, int height) {
    CastPicture picture{width, height,
                        std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            const std::vector<int>& colour =
                bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft);
            std::uint8_t* pixel = &picture.bgrx[(static_cast<std::size_t>(y) * width + x) * 4];
            pixel[0] = static_cast<std::uint8_t>(colour[2]);
            pixel[1] = static_cast<std::uint8_t>(colour[1]);
            pixel[2] = static_cast<std::uint8_t>(colour[0]);
        }
    }
    return picture;
}

struct TransformCase {
    const char* name;
    std::uint32_t transform;
    bool flipped;         ///< mirrored around the vertical axis first
    int counterClockwise; ///< then turned by this many degrees
};

/// What a compositor puts in its buffer for an output with the transform: the upright picture
/// flipped around the vertical axis when asked, then turned counter-clockwise, pixel by pixel.
CastPicture asTheCompositorsBuffer(const CastPicture& upright, const TransformCase& row) {
    const int w = upright.width;
    const int h = upright.height;
    const bool quarter = row.counterClockwise == 90 || row.counterClockwise == 270;
    CastPicture buffer{quarter ? h : w, quarter ? w : h, std::vector<std::uint8_t>(upright.bgrx.size())};
    buffer.transform = row.transform;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int fx = row.flipped ? w - 1 - x : x;
            int bx = fx;
            int by = y;
            switch (row.counterClockwise) {
            case 90: // the top-right corner goes to the top left
                bx = y;
                by = w - 1 - fx;
                break;
            case 180:
                bx = w - 1 - fx;
                by = h - 1 - y;
                break;
            case 270: // the top-left corner goes to the top right
                bx = h - 1 - y;
                by = fx;
                break;
            default:
                break;
            }
            const std::uint8_t* in = &upright.bgrx[(static_cast<std::size_t>(y) * w + x) * 4];
            std::uint8_t* out = &buffer.bgrx[(static_cast<std::size_t>(by) * buffer.width + bx) * 4];
            std::copy(in, in + 4, out);
        }
    }
    return buffer;
}

std::vector<int> colourAt(const FrameView& frame, int x, int y) {
    const std::uint8_t* pixel = frame.row(y) + x * 4;
    return {pixel[2], pixel[1], pixel[0]};
}

class PortalTransforms : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktop = new PortalTestDesktop(quarters(64, 48)); }
    static void TearDownTestSuite() {
        delete desktop;
        desktop = nullptr;
    }
    static PortalTestDesktop* desktop;
};

PortalTestDesktop* PortalTransforms::desktop = nullptr;

TEST_F(PortalTransforms, EachOfTheEightTransformsComesOutUpright) {
    const TransformCase rows[] = {
        {"none", SPA_META_TRANSFORMATION_None, false, 0},
        {"90", SPA_META_TRANSFORMATION_90, false, 90},
        {"180", SPA_META_TRANSFORMATION_180, false, 180},
        {"270", SPA_META_TRANSFORMATION_270, false, 270},
        {"flipped", SPA_META_TRANSFORMATION_Flipped, true, 0},
        {"flipped-90", SPA_META_TRANSFORMATION_Flipped90, true, 90},
        {"flipped-180", SPA_META_TRANSFORMATION_Flipped180, true, 180},
        {"flipped-270", SPA_META_TRANSFORMATION_Flipped270, true, 270},
    };
    auto cast = std::make_shared<PortalScreenCast>(PortalScreenCast::Options{
        std::chrono::seconds(10), desktop->stateFolder() / "vexa" / "screencast-restore-token", {}, "", {}});
    cast->start();
    PortalScreenSource source(cast);
    int step = 0;
    for (const TransformCase& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row's picture has a size of its own, so that its first frame is told from the last row's.
        const CastPicture upright = quarters(80 + 8 * step, 50 + 2 * step);
        ++step;
        desktop->backend().showPicture(asTheCompositorsBuffer(upright, row));
        const auto deadline = std::chrono::steady_clock::now() + kChangeWait;
        FrameView frame;
        do {
            frame = source.grabPrimaryMonitor();
        } while ((frame.width != upright.width || frame.height != upright.height ||
                  colourAt(frame, 0, 0) != kTopLeft) &&
                 std::chrono::steady_clock::now() < deadline);
        ASSERT_EQ(frame.width, upright.width);
        ASSERT_EQ(frame.height, upright.height);
        const int w = frame.width;
        const int h = frame.height;
        EXPECT_EQ(colourAt(frame, 0, 0), kTopLeft);
        EXPECT_EQ(colourAt(frame, w / 2 - 1, h / 2 - 1), kTopLeft);
        EXPECT_EQ(colourAt(frame, w - 1, 0), kTopRight);
        EXPECT_EQ(colourAt(frame, w / 2, h / 2 - 1), kTopRight);
        EXPECT_EQ(colourAt(frame, 0, h - 1), kBottomLeft);
        EXPECT_EQ(colourAt(frame, w / 2 - 1, h / 2), kBottomLeft);
        EXPECT_EQ(colourAt(frame, w - 1, h - 1), kBottomRight);
        EXPECT_EQ(colourAt(frame, w / 2, h / 2), kBottomRight);
    }
}

} // namespace
} // namespace vexa
