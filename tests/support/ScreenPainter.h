#pragma once

#include "RootPicture.h"

#include <cstdint>
#include <memory>
#include <string>

struct xcb_connection_t;

namespace vexa::testing {

/// Draws on a display's root window (depth 24 or 32) as programs repaint a screen: solid
/// rectangles, and areas copied from a picture held in the X server. Every call returns once the
/// server has drawn it. Throws std::runtime_error when the display cannot be reached.
class ScreenPainter {
public:
    explicit ScreenPainter(const std::string& displayName);
    ~ScreenPainter();
    ScreenPainter(const ScreenPainter&) = delete;
    ScreenPainter& operator=(const ScreenPainter&) = delete;

    void fill(int x, int y, int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

    /// Holds `picture` in the server as the source of copy().
    void load(const BgrxPicture& picture);
    /// Copies `width` x `height` pixels of the loaded picture at (fromX, fromY) to (toX, toY).
    void copy(int fromX, int fromY, int width, int height, int toX, int toY);

private:
    void sync();

    struct Disconnect {
        void operator()(xcb_connection_t* connection) const;
    };
    std::unique_ptr<xcb_connection_t, Disconnect> connection_;
    std::uint32_t root_ = 0;
    std::uint8_t depth_ = 0;
    std::uint32_t gc_ = 0;
    std::uint32_t pixmap_ = 0;
};

} // namespace vexa::testing
