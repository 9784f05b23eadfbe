#pragma once

// How the benchmarks change a virtual screen between pictures, as people's screens change.
#include "ScreenPainter.h"
#include "Wallpaper.h"
#include "XvfbServer.h"

#include <cstdint>

namespace vexa::bench {

/// Not at all (a dashboard), a 640x480 area repainted (a video, a window's content), or the whole
/// screen scrolled by 24 rows.
enum class Change { none = 0, area = 1, scrolled = 2 };

inline constexpr int kAreaWidth = 640;
inline constexpr int kAreaHeight = 480;
inline constexpr int kScrollRows = 24;

/// Paints on the screen of `xvfb`: first the desktop picture, then each change() a little
/// differently from the last, from a desktop picture twice the screen's height (what scrolls in).
class ScreenChanges {
public:
    explicit ScreenChanges(const testing::XvfbServer& xvfb)
        : width_(xvfb.options().width), height_(xvfb.options().height), painter_(xvfb.displayName()) {
        painter_.load(testing::desktopWallpaper(width_, 2 * height_));
        painter_.copy(0, 0, width_, height_, 0, 0);
    }

    void change(Change change) {
        ++step_;
        if (change == Change::area) {
            painter_.copy(0, (step_ * 37) % height_, kAreaWidth, kAreaHeight, (width_ - kAreaWidth) / 2,
                          (height_ - kAreaHeight) / 2);
        } else if (change == Change::scrolled) {
            painter_.copy(0, (step_ * kScrollRows) % height_, width_, height_, 0, 0);
        }
    }

private:
    int width_;
    int height_;
    testing::ScreenPainter painter_;
    int step_ = 0;
};

} // namespace vexa::bench
