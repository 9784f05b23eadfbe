/*
 * Draws straight onto a display's root window over one connection, with one graphics context
 * shared by all drawing. Solid rectangles go directly to the window; pictures are first uploaded
 * to a pixmap in the server by load(), from which copy() takes areas. Each drawing call ends in
 * sync(), so its effect is on the screen when it returns.
 */
#include "ScreenPainter.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <xcb/xcb.h>

namespace vexa::testing {

void ScreenPainter::Disconnect::operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }

ScreenPainter::ScreenPainter(const std::string& displayName)
    : connection_(xcb_connect(displayName.c_str(), nullptr)) {
    // When this or the depth check throws, the unique_ptr member still closes the connection.
    if (xcb_connection_has_error(connection_.get())) {
        throw std::runtime_error("cannot connect to " + displayName);
    }
    xcb_connection_t* c = connection_.get();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    root_ = screen->root;
    depth_ = screen->root_depth;
    if (depth_ != 24 && depth_ != 32) {
        throw std::runtime_error("the painter draws on screens of depth 24 or 32");
    }
    gc_ = xcb_generate_id(c);
    // Otherwise each copy from the pixmap could queue exposure events on this connection, which
    // nothing here reads.
    const std::uint32_t noExposures = 0;
    xcb_create_gc(c, gc_, root_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
}

// The body runs before the members are destroyed, so the connection is still open for these
// requests.
ScreenPainter::~ScreenPainter() {
    if (pixmap_ != 0) {
        xcb_free_pixmap(connection_.get(), pixmap_);
    }
    xcb_free_gc(connection_.get(), gc_);
    sync();
}

// The server handles one connection's requests in order, so a reply to this harmless query means
// that everything sent before it has been processed. The reply's content doesn't matter; a null
// one after a lost connection is fine for free().
void ScreenPainter::sync() {
    std::free(xcb_get_input_focus_reply(connection_.get(), xcb_get_input_focus(connection_.get()), nullptr));
}

void ScreenPainter::fill(int x, int y, int width, int height, std::uint8_t red, std::uint8_t green,
                         std::uint8_t blue) {
    xcb_connection_t* c = connection_.get();
    // Builds 0xRRGGBB: red 255, green 128, blue 0 gives 0xFF8000.
    const std::uint32_t pixel =
        static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 | blue;
    xcb_change_gc(c, gc_, XCB_GC_FOREGROUND, &pixel);
    const xcb_rectangle_t rectangle{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                    static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
    xcb_poly_fill_rectangle(c, root_, gc_, 1, &rectangle);
    sync();
}

void ScreenPainter::load(const BgrxPicture& picture) {
    xcb_connection_t* c = connection_.get();
    // Only one picture is held at a time; a new one replaces it and may have another size.
    if (pixmap_ != 0) {
        xcb_free_pixmap(c, pixmap_);
    }
    pixmap_ = xcb_generate_id(c);
    xcb_create_pixmap(c, depth_, pixmap_, root_, static_cast<std::uint16_t>(picture.width),
                      static_cast<std::uint16_t>(picture.height));
    // Four bytes a pixel hold for both depths the constructor admits, so the picture's bytes are
    // sent unconverted.
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
    const std::size_t maxBytes = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4 - 64;
    const int rowsPerRequest = std::max<int>(1, static_cast<int>(maxBytes / rowBytes));
    for (int y = 0; y < picture.height; y += rowsPerRequest) {
        // The last band carries just the rows that are left.
        const int rows = std::min(rowsPerRequest, picture.height - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc_, static_cast<std::uint16_t>(picture.width),
                      static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, depth_,
                      static_cast<std::uint32_t>(rowBytes * rows), picture.pixels.data() + rowBytes * y);
    }
    sync();
}

// Needs an earlier load(): until then pixmap_ is 0, which names no pixmap.
void ScreenPainter::copy(int fromX, int fromY, int width, int height, int toX, int toY) {
    xcb_copy_area(connection_.get(), pixmap_, root_, gc_, static_cast<std::int16_t>(fromX),
                  static_cast<std::int16_t>(fromY), static_cast<std::int16_t>(toX),
                  static_cast<std::int16_t>(toY), static_cast<std::uint16_t>(width),
                  static_cast<std::uint16_t>(height));
    sync();
}

} // namespace vexa::testing
