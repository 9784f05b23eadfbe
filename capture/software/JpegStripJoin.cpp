#include "JpegStripJoin.h"

#include "CaptureError.h"

#include <new>
#include <stdexcept>

namespace vexa {
namespace {

constexpr std::uint8_t kMarkerPrefix = 0xFF;
constexpr std::uint8_t kStartOfFrameBaseline = 0xC0;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kFirstRestart = 0xD0;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::size_t kMarkerBytes = 2;
constexpr std::size_t kRestartMarkerCount = 8;
/// From a frame header's marker to its height field: marker, length, sample precision.
constexpr std::size_t kFrameHeightOffset = 5;

/// Where a marker segment starts and how long its payload (with the length field) is.
struct Segment {
    std::size_t start = 0;
    std::uint8_t marker = 0;
    std::size_t length = 0;
};

/// The segment of `marker` among the headers of a stream libjpeg wrote: after the start of
/// image, segment after segment up to the start of scan.
Segment findSegment(std::span<const std::uint8_t> jpeg, std::uint8_t marker) {
    std::size_t position = kMarkerBytes;
    while (position + 4 <= jpeg.size() && jpeg[position] == kMarkerPrefix) {
        const Segment segment{position, jpeg[position + 1],
                              static_cast<std::size_t>(jpeg[position + 2] << 8 | jpeg[position + 3])};
        if (segment.marker == marker && segment.start + kMarkerBytes + segment.length <= jpeg.size()) {
            return segment;
        }
        if (segment.marker == kStartOfScan) {
            break;
        }
        position += kMarkerBytes + segment.length;
    }
    throw std::logic_error("JPEG strip without the expected headers");
}

} // namespace

std::vector<std::uint8_t> stripPart(std::span<const std::uint8_t> jpeg, bool first) {
    const Segment scan = findSegment(jpeg, kStartOfScan);
    const std::size_t dataStart = first ? 0 : scan.start + kMarkerBytes + scan.length;
    const std::size_t dataEnd = jpeg.size() - kMarkerBytes;
    if (dataEnd < scan.start + kMarkerBytes + scan.length || jpeg[dataEnd] != kMarkerPrefix ||
        jpeg[dataEnd + 1] != kEndOfImage) {
        throw std::logic_error("JPEG strip without its end of image");
    }
    return std::vector<std::uint8_t>(jpeg.begin() + static_cast<std::ptrdiff_t>(dataStart),
                                     jpeg.begin() + static_cast<std::ptrdiff_t>(dataEnd));
}

std::vector<std::uint8_t> joinStrips(const std::vector<std::vector<std::uint8_t>>& parts, int height) {
    const Segment frame = findSegment(parts.front(), kStartOfFrameBaseline);
    if (frame.length < kFrameHeightOffset) {
        throw std::logic_error("JPEG strip with a short frame header");
    }
    std::size_t size = kMarkerBytes;
    for (const std::vector<std::uint8_t>& part : parts) {
        size += part.size() + kMarkerBytes;
    }
    std::vector<std::uint8_t> joined;
    try {
        joined.reserve(size);
    } catch (const std::bad_alloc&) {
        throw CaptureError("メモリストリームの拡大中にメモリが足りなくなりました");
    }
    joined.insert(joined.end(), parts.front().begin(), parts.front().end());
    joined[frame.start + kFrameHeightOffset] = static_cast<std::uint8_t>(height >> 8);
    joined[frame.start + kFrameHeightOffset + 1] = static_cast<std::uint8_t>(height & 0xFF);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        joined.push_back(kMarkerPrefix);
        joined.push_back(static_cast<std::uint8_t>(kFirstRestart + (i - 1) % kRestartMarkerCount));
        joined.insert(joined.end(), parts[i].begin(), parts[i].end());
    }
    joined.push_back(kMarkerPrefix);
    joined.push_back(kEndOfImage);
    return joined;
}

} // namespace vexa
