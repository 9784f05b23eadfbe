#include "ScreenCastFormats.h"

#include <array>
#include <libyuv/convert_argb.h>
#include <spa/param/video/raw.h>

namespace vexa {
namespace {

constexpr int kBytesPerPixel = 4;

// libyuv names formats by the 32-bit word, so its "ARGB" is B, G, R, A in memory (our BGRX), and
// SPA names them by the byte order in memory.
const std::array<ScreenCastFormat, 6> kFormats{{
    {SPA_VIDEO_FORMAT_BGRx, "BGRx", libyuv::ARGBCopy},
    {SPA_VIDEO_FORMAT_BGRA, "BGRA", libyuv::ARGBCopy},
    {SPA_VIDEO_FORMAT_RGBx, "RGBx", libyuv::ABGRToARGB},
    {SPA_VIDEO_FORMAT_RGBA, "RGBA", libyuv::ABGRToARGB},
    {SPA_VIDEO_FORMAT_xRGB, "xRGB", libyuv::BGRAToARGB},
    {SPA_VIDEO_FORMAT_xBGR, "xBGR", libyuv::RGBAToARGB},
}};

} // namespace

std::span<const ScreenCastFormat> screenCastFormats() { return kFormats; }

const ScreenCastFormat* findScreenCastFormat(std::uint32_t spaFormat) {
    for (const ScreenCastFormat& format : kFormats) {
        if (format.spaFormat == spaFormat) {
            return &format;
        }
    }
    return nullptr;
}

std::optional<std::ptrdiff_t> checkedCastStride(const CastChunk& chunk, int width, int height) {
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    const std::int64_t rowBytes = std::int64_t{width} * kBytesPerPixel;
    const std::int64_t stride = chunk.stride == 0 ? rowBytes : std::int64_t{chunk.stride};
    if (stride < rowBytes) {
        return std::nullopt;
    }
    // The last row needs only its pixels, not its padding.
    const std::int64_t needed = stride * (height - 1) + rowBytes;
    if (std::int64_t{chunk.size} < needed ||
        std::int64_t{chunk.offset} + needed > std::int64_t{chunk.maxSize}) {
        return std::nullopt;
    }
    return static_cast<std::ptrdiff_t>(stride);
}

void convertCastFrame(const ScreenCastFormat& format, const std::uint8_t* source, std::ptrdiff_t sourceStride,
                      const FrameView& target) {
    format.toBgrx(source, static_cast<int>(sourceStride), target.pixels, static_cast<int>(target.strideBytes),
                  target.width, target.height);
}

} // namespace vexa
