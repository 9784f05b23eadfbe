#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace vexa::testing {

/// A picture in B, G, R, X bytes, rows top to bottom.
struct BgrxPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    void fill(int x, int y, int w, int h, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
};

/// Makes `picture` the background of the display's root window, so that it is what the screen
/// shows, in whatever depth the screen uses. Throws std::runtime_error on failure.
void showOnRootWindow(const std::string& displayName, const BgrxPicture& picture);

/// One connection to a display, kept for showing picture after picture on its root window: a test
/// whose code under test connects on threads of its own connects once, before them (libXau's
/// lookup of the authority file is not safe between threads).
class RootPainter {
public:
    /// Throws std::runtime_error when the display cannot be opened.
    explicit RootPainter(const std::string& displayName);
    ~RootPainter();
    RootPainter(const RootPainter&) = delete;
    RootPainter& operator=(const RootPainter&) = delete;

    /// As showOnRootWindow.
    void show(const BgrxPicture& picture);

private:
    xcb_connection_t* connection_;
};

} // namespace vexa::testing
