// Pictures made from kept strips against the same pictures encoded afresh: the input picks a size,
// a strip height, the pixels and a table of repaints between pictures; every picture must be
// byte for byte its fresh encode. The input is also handed to the strip cutter and joiner as if
// it were a strip's stream, which must refuse it without reading outside it.
#include "CaptureError.h"
#include "JpegStripJoin.h"
#include "JpegStrips.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kMaxWidth = 96;
constexpr int kMaxHeight = 320;
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kRepaintBytes = 6;
constexpr std::size_t kMaxRepaints = 12;

void cutAndJoin(std::span<const std::uint8_t> bytes) {
    try {
        const std::vector<std::vector<std::uint8_t>> parts{vexa::stripPart(bytes, true),
                                                           vexa::stripPart(bytes, false)};
        vexa::joinStrips(parts, 1);
    } catch (const std::logic_error&) {
        // not a stream of libjpeg's: refused
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cutAndJoin({data, size});
    if (size < kHeaderBytes) {
        return 0;
    }
    const int width = 1 + data[0] % kMaxWidth;
    const int height = 1 + (data[1] | data[2] << 8) % kMaxHeight;
    const int stripRows = vexa::kJpegMcuRows * (1 + data[3] % 5);
    std::uint32_t state = 0;
    std::memcpy(&state, data + 4, sizeof state);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::uint8_t& value : pixels) {
        state = state * 1664525u + 1013904223u;
        value = static_cast<std::uint8_t>(state >> 24);
    }
    const vexa::FrameView picture{pixels.data(), width, height, static_cast<std::ptrdiff_t>(width) * 4};

    vexa::KeptPicture kept;
    const std::uint8_t* repaint = data + kHeaderBytes;
    for (std::size_t step = 0; step <= kMaxRepaints; ++step, repaint += kRepaintBytes) {
        const vexa::ReusedJpeg reused =
            vexa::encodeJpegReusing(picture, stripRows, kept, vexa::runStripsInOrder);
        if (reused.bytes != vexa::encodeJpegInStrips(picture, stripRows, vexa::runStripsInOrder)) {
            std::abort();
        }
        if (repaint + kRepaintBytes > data + size) {
            break;
        }
        // A rectangle in one colour; its corner and size come from the input.
        const int x = repaint[0] % width;
        const int y = (repaint[1] | repaint[2] << 8) % height;
        const int w = 1 + repaint[3] % (width - x);
        const int h = 1 + repaint[4] % (height - y);
        for (int row = y; row < y + h; ++row) {
            std::memset(picture.row(row) + 4 * x, repaint[5], static_cast<std::size_t>(w) * 4);
        }
    }
    return 0;
}
