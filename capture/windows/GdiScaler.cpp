#include "GdiScaler.h"

namespace vexa {

FrameView GdiScaler::scale(const FrameView& source, int width, int height) {
    target_.resize(width, height);
    // The source is any BGRX picture in memory, so it goes in as a DIB: the same stretching
    // copy as StretchBlt, with the target's stretch mode.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(source.strideBytes / 4);
    info.bmiHeader.biHeight = -source.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const HDC dc = target_.dc();
    SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr); // HALFTONE leaves the brush origin undefined
    StretchDIBits(dc, 0, 0, width, height, 0, 0, source.width, source.height, source.pixels, &info,
                  DIB_RGB_COLORS, SRCCOPY);
    GdiFlush();
    return target_.view();
}

} // namespace vexa
