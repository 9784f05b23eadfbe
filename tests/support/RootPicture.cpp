/*
 * Draws pictures in memory and puts them on a display's root window as its background. A picture
 * is converted to the screen's pixel format, uploaded in bands of rows to a pixmap in the X
 * server, and that pixmap becomes the window background. RootPainter keeps one connection for all
 * its pictures, while showOnRootWindow opens one for a single picture.
 */
#include "RootPicture.h"

#include <cstdlib>
#include <stdexcept>
#include <xcb/xcb.h>

namespace vexa::testing {

void BgrxPicture::fill(int x, int y, int w, int h, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // The rectangle is clipped at the right and bottom edges only, so x and y must not be
    // negative.
    for (int row = y; row < y + h && row < height; ++row) {
        for (int column = x; column < x + w && column < width; ++column) {
            std::uint8_t* pixel = &pixels[(static_cast<std::size_t>(row) * width + column) * 4];
            pixel[0] = blue;
            pixel[1] = green;
            pixel[2] = red;
            pixel[3] = 0xff;
        }
    }
}

namespace {

std::vector<std::uint8_t> inScreenFormat(const BgrxPicture& picture, int depth) {
    if (depth == 24 || depth == 32) {
        return picture.pixels;
    }
    if (depth != 16) {
        throw std::runtime_error("unsupported test depth");
    }
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(picture.width) * picture.height * 2);
    for (std::size_t i = 0; i < packed.size() / 2; ++i) {
        const std::uint8_t* pixel = &picture.pixels[i * 4];
        // Packs 5 bits of red, 6 of green and 5 of blue: red 255, green 128, blue 0 gives 31 << 11
        // | 32 << 5 = 0xFC00, stored low byte first as 00 FC.
        const std::uint16_t value =
            static_cast<std::uint16_t>(((pixel[2] >> 3) << 11) | ((pixel[1] >> 2) << 5) | (pixel[0] >> 3));
        packed[i * 2] = static_cast<std::uint8_t>(value & 0xff);
        packed[i * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return packed;
}

} // namespace

void showOnRootWindow(const std::string& displayName, const BgrxPicture& picture) {
    RootPainter(displayName).show(picture);
}

RootPainter::RootPainter(const std::string& displayName)
    : connection_(xcb_connect(displayName.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_)) {
        // xcb_connect returns an object even on failure, and it must be released here because the
        // destructor doesn't run when the constructor throws.
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot connect to " + displayName);
    }
}

RootPainter::~RootPainter() { xcb_disconnect(connection_); }

void RootPainter::show(const BgrxPicture& picture) {
    xcb_connection_t* c = connection_;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::vector<std::uint8_t> data = inScreenFormat(picture, screen->root_depth);
    // Taken from the converted data, so it follows the depth (2 or 4 bytes a pixel); the height
    // must not be 0.
    const std::size_t rowBytes = data.size() / static_cast<std::size_t>(picture.height);

    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, static_cast<std::uint16_t>(picture.width),
                      static_cast<std::uint16_t>(picture.height));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // The limit is counted in units of four bytes, and 64 bytes are left for the request's own
    // fields. With a limit of 65535 units, 262076 bytes remain, which is 63 rows of a picture 1024
    // pixels wide at 4 bytes each.
    const std::size_t maxBytes = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4 - 64;
    const int rowsPerRequest = std::max<int>(1, static_cast<int>(maxBytes / rowBytes));
    for (int y = 0; y < picture.height; y += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, picture.height - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(picture.width),
                      static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0,
                      screen->root_depth, static_cast<std::uint32_t>(rowBytes * rows),
                      data.data() + rowBytes * y);
    }
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    // A width and height of 0 reach to the window's edges, so the whole root is repainted from the
    // new background.
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    xcb_free_gc(c, gc);
    // This gives up only our name for the pixmap; the server keeps its contents as long as the
    // window uses them.
    xcb_free_pixmap(c, pixmap);
    // A round trip, so that everything is drawn before we return.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace vexa::testing
