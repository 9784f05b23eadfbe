#include "JpegStripJoin.h"

#include "CaptureError.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace vexa {
namespace {

constexpr std::uint8_t kMarkerPrefix = 0xFF;
constexpr std::uint8_t kStartOfFrameBaseline = 0xC0;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kFirstRestart = 0xD0;
constexpr std::size_t kEndOfImageBytes = 2;
constexpr std::size_t kRestartMarkerCount = 8;

/// Where a marker segment starts and how long its payload (with the length field) is.
struct Segment {
    std::size_t start = 0;
    std::uint8_t marker = 0;
    std::size_t length = 0;
};

/// The segment of `marker` among the headers of a stream libjpeg wrote: after the start of
/// image, segment after segment up to the start of scan.
Segment findSegment(const std::vector<std::uint8_t>& jpeg, std::uint8_t marker) {
    std::size_t position = 2;
    while (position + 4 <= jpeg.size() && jpeg[position] == kMarkerPrefix) {
        const Segment segment{position, jpeg[position + 1],
                              static_cast<std::size_t>(jpeg[position + 2] << 8 | jpeg[position + 3])};
        if (segment.marker == marker) {
            return segment;
        }
        if (segment.marker == kStartOfScan) {
            break;
        }
        position += 2 + segment.length;
    }
    throw std::logic_error("JPEG strip without the expected headers");
}

/// Where the entropy-coded data begins: just after the start-of-scan header.
std::size_t scanDataStart(const std::vector<std::uint8_t>& jpeg) {
    const Segment scan = findSegment(jpeg, kStartOfScan);
    return scan.start + 2 + scan.length;
}

} // namespace

std::vector<std::uint8_t> joinStrips(std::vector<std::vector<std::uint8_t>>& strips, int height) {
    std::vector<std::uint8_t>& joined = strips.front();
    const Segment frame = findSegment(joined, kStartOfFrameBaseline);
    joined[frame.start + 5] = static_cast<std::uint8_t>(height >> 8);
    joined[frame.start + 6] = static_cast<std::uint8_t>(height & 0xFF);

    std::size_t size = joined.size();
    std::vector<std::size_t> dataStarts(strips.size(), 0);
    for (std::size_t i = 1; i < strips.size(); ++i) {
        dataStarts[i] = scanDataStart(strips[i]);
        size += 2 + strips[i].size() - dataStarts[i] - kEndOfImageBytes;
    }
    std::size_t end = joined.size() - kEndOfImageBytes; // each strip's end of image goes
    try {
        joined.resize(size);
    } catch (const std::bad_alloc&) {
        throw CaptureError("メモリストリームの拡大中にメモリが足りなくなりました");
    }
    for (std::size_t i = 1; i < strips.size(); ++i) {
        joined[end++] = kMarkerPrefix;
        joined[end++] = static_cast<std::uint8_t>(kFirstRestart + (i - 1) % kRestartMarkerCount);
        const std::size_t dataBytes = strips[i].size() - dataStarts[i] - kEndOfImageBytes;
        std::memcpy(joined.data() + end, strips[i].data() + dataStarts[i], dataBytes);
        end += dataBytes;
        std::vector<std::uint8_t>().swap(strips[i]); // free as we go
    }
    joined[end++] = kMarkerPrefix;
    joined[end++] = 0xD9;
    return std::move(joined);
}

} // namespace vexa
