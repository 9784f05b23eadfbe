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
    std::vector<std::uint8_t>& first = strips.front();
    const Segment frame = findSegment(first, kStartOfFrameBaseline);
    first[frame.start + 5] = static_cast<std::uint8_t>(height >> 8);
    first[frame.start + 6] = static_cast<std::uint8_t>(height & 0xFF);

    std::size_t size = first.size();
    std::vector<std::size_t> dataStarts(strips.size(), 0);
    for (std::size_t i = 1; i < strips.size(); ++i) {
        dataStarts[i] = scanDataStart(strips[i]);
        size += 2 + strips[i].size() - dataStarts[i] - kEndOfImageBytes;
    }
    std::vector<std::uint8_t> joined;
    try {
        joined.reserve(size);
    } catch (const std::bad_alloc&) {
        throw CaptureError("メモリストリームの拡大中にメモリが足りなくなりました");
    }
    // Every strip's end of image is left out; the last one is written at the end.
    joined.insert(joined.end(), first.begin(), first.end() - kEndOfImageBytes);
    std::vector<std::uint8_t>().swap(first); // free as we go
    for (std::size_t i = 1; i < strips.size(); ++i) {
        joined.push_back(kMarkerPrefix);
        joined.push_back(static_cast<std::uint8_t>(kFirstRestart + (i - 1) % kRestartMarkerCount));
        const auto data = strips[i].begin() + static_cast<std::ptrdiff_t>(dataStarts[i]);
        joined.insert(joined.end(), data, strips[i].end() - kEndOfImageBytes);
        std::vector<std::uint8_t>().swap(strips[i]);
    }
    joined.push_back(kMarkerPrefix);
    joined.push_back(kEndOfImage);
    return joined;
}

} // namespace vexa
