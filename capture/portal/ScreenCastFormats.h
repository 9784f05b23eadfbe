#pragma once

#include "Frame.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vexa {

/// One 32-bit pixel layout a screen cast may deliver, and how its rows become B, G, R, X.
struct ScreenCastFormat {
    std::uint32_t spaFormat = 0; ///< SPA_VIDEO_FORMAT_*
    const char* name = "";
    /// Converts `width` x `height` pixels; libyuv's row-converter signature.
    int (*toBgrx)(const std::uint8_t* source, int sourceStride, std::uint8_t* target, int targetStride,
                  int width, int height) = nullptr;
};

/// Every layout the stream offers to the desktop, most preferred first: BGRx, BGRA, RGBx, RGBA,
/// xRGB, xBGR.
std::span<const ScreenCastFormat> screenCastFormats();

/// The table entry for an SPA video format, or null when the stream does not take it.
const ScreenCastFormat* findScreenCastFormat(std::uint32_t spaFormat);

/// Where one buffer's picture lies inside its mapped memory, as the buffer's chunk says.
struct CastChunk {
    std::uint32_t offset = 0;  ///< chunk->offset
    std::uint32_t size = 0;    ///< chunk->size
    std::int32_t stride = 0;   ///< chunk->stride (0: rows are packed)
    std::uint32_t maxSize = 0; ///< data->maxsize, the mapped length
};

/// The row stride of a `width` x `height` picture of 4-byte pixels held in `chunk`, or nothing
/// when the chunk cannot hold the whole picture (a frame whose size disagrees with the
/// negotiated format, a negative or too short stride, or rows outside the mapping).
std::optional<std::ptrdiff_t> checkedCastStride(const CastChunk& chunk, int width, int height);

/// Copies a checked frame into `target` (same width and height) as BGRX; an alpha channel
/// lands in the X byte, which nothing reads.
void convertCastFrame(const ScreenCastFormat& format, const std::uint8_t* source, std::ptrdiff_t sourceStride,
                      const FrameView& target);

} // namespace vexa
