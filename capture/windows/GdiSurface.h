#pragma once

#include "Frame.h"

#include <cstddef>
#include <windows.h>

namespace vexa {

/// A picture GDI can draw on and we can read: a 32-bit top-down DIB section (B, G, R, X
/// bytes, rows without padding) selected into a memory device context. Kept between
/// captures and made again only when the size changes. Used by one thread at a time.
class GdiSurface {
public:
    GdiSurface() = default;
    ~GdiSurface();
    GdiSurface(const GdiSurface&) = delete;
    GdiSurface& operator=(const GdiSurface&) = delete;

    /// Makes the surface `width` x `height` (both above 0); keeps it when it has that size.
    /// Throws CaptureError: "Canvas に対する描画ができません" when no memory device context can
    /// be made, the system's text for the failure (or "システム リソースが足りません") when
    /// the bitmap cannot.
    void resize(int width, int height);

    /// Gives back the bitmap and its device context; the next resize makes them again.
    void release();
    /// The memory of the pixels held at this moment.
    std::size_t bytes() const {
        return bitmap_ == nullptr ? 0
                                  : static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4;
    }

    HDC dc() const { return dc_; }
    /// The pixels, valid until the next resize. Call GdiFlush() before reading what GDI drew.
    FrameView view() const {
        return FrameView{bits_, width_, height_, static_cast<std::ptrdiff_t>(width_) * 4};
    }

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    std::uint8_t* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

/// Throws CaptureError with the system's text for the last error, or `fallback` when the
/// system gives none.
[[noreturn]] void throwLastWindowsError(const char* fallback);

} // namespace vexa
