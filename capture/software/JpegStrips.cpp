#include "JpegStrips.h"

#include "CaptureError.h"
#include "JpegEncoder.h"
#include "JpegStripJoin.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vexa {
namespace {

/// How a picture is cut: `count` strips of `rows` rows (the last may have fewer), each with a
/// restart interval of `restartInterval` MCUs; one strip of every row and no restarts when it
/// stays in one piece.
struct StripLayout {
    int rows = 0;
    std::size_t count = 1;
    unsigned restartInterval = 0;
};

StripLayout layoutOf(const FrameView& picture, int stripRows) {
    const long long mcuColumns = (picture.width + kJpegMcuRows - 1) / kJpegMcuRows;
    const long long restartInterval = mcuColumns * (stripRows / kJpegMcuRows);
    if (picture.width <= 0 || picture.height <= stripRows || stripRows <= 0 ||
        stripRows % kJpegMcuRows != 0 || restartInterval > kMaxRestartInterval) {
        return StripLayout{picture.height, 1, 0};
    }
    return StripLayout{stripRows, static_cast<std::size_t>((picture.height + stripRows - 1) / stripRows),
                       static_cast<unsigned>(restartInterval)};
}

FrameView stripOf(const FrameView& picture, const StripLayout& layout, std::size_t index) {
    const int top = static_cast<int>(index) * layout.rows;
    return FrameView{picture.row(top), picture.width, std::min(layout.rows, picture.height - top),
                     picture.strideBytes};
}

std::vector<std::uint8_t> encodePart(const FrameView& strip, const StripLayout& layout, std::size_t index) {
    return stripPart(encodeJpegWithRestarts(strip, layout.restartInterval), index == 0);
}

std::size_t rowBytes(const FrameView& picture) { return static_cast<std::size_t>(picture.width) * 4; }

/// Whether the strip's rows are those `kept` holds at `top`; stops at the first row that differs.
bool sameRows(const FrameView& strip, const KeptPicture& kept, int top) {
    const std::size_t bytes = rowBytes(strip);
    const std::uint8_t* keptRow = kept.pixels.data() + static_cast<std::size_t>(top) * bytes;
    for (int y = 0; y < strip.height; ++y, keptRow += bytes) {
        if (std::memcmp(strip.row(y), keptRow, bytes) != 0) {
            return false;
        }
    }
    return true;
}

/// Makes `kept` a picture of `picture`'s size and layout with no strip in it, unless it is one.
void prepare(KeptPicture& kept, const FrameView& picture, const StripLayout& layout) {
    if (kept.width == picture.width && kept.height == picture.height && kept.stripRows == layout.rows &&
        kept.parts.size() == layout.count) {
        return;
    }
    kept.width = 0; // no strip is valid until all of this is in place
    kept.parts.clear();
    try {
        kept.pixels.clear();
        kept.pixels.shrink_to_fit(); // give the old block back before asking for the new one
        kept.pixels.resize(rowBytes(picture) * static_cast<std::size_t>(picture.height));
        kept.parts.resize(layout.count);
    } catch (const std::bad_alloc&) {
        throw CaptureError("メモリが足りません");
    }
    kept.width = picture.width;
    kept.height = picture.height;
    kept.stripRows = layout.rows;
}

} // namespace

std::size_t KeptPicture::bytes() const {
    std::size_t total = pixels.capacity();
    for (const std::vector<std::uint8_t>& part : parts) {
        total += part.capacity();
    }
    return total;
}

std::vector<std::uint8_t> encodeJpegInStrips(const FrameView& picture, int stripRows,
                                             const StripRunner& runStrips) {
    const StripLayout layout = layoutOf(picture, stripRows);
    if (layout.count == 1) {
        return encodeJpeg(picture);
    }
    std::vector<std::vector<std::uint8_t>> parts(layout.count);
    runStrips(layout.count, [&](std::size_t index) {
        parts[index] = encodePart(stripOf(picture, layout, index), layout, index);
    });
    return joinStrips(parts, picture.height);
}

ReusedJpeg encodeJpegReusing(const FrameView& picture, int stripRows, KeptPicture& kept,
                             const StripRunner& runStrips) {
    if (picture.width <= 0 || picture.height <= 0) {
        return {};
    }
    const StripLayout layout = layoutOf(picture, stripRows);
    prepare(kept, picture, layout);

    // First the comparison, in runs of a few strips: waking a thread costs more than comparing
    // one strip, and a run that is too short for it stays on fewer threads.
    const std::size_t stripBytes = rowBytes(picture) * static_cast<std::size_t>(layout.rows);
    const std::size_t stripsPerRun = std::max<std::size_t>(1, kCompareBytesPerRun / stripBytes);
    const std::size_t runs = (layout.count + stripsPerRun - 1) / stripsPerRun;
    std::vector<char> changed(layout.count, 0); // written by one run each, read after all
    runStrips(runs, [&](std::size_t run) {
        const std::size_t end = std::min(layout.count, (run + 1) * stripsPerRun);
        for (std::size_t index = run * stripsPerRun; index < end; ++index) {
            changed[index] = kept.parts[index].empty() || !sameRows(stripOf(picture, layout, index), kept,
                                                                    static_cast<int>(index) * layout.rows);
        }
    });

    // Then the strips that changed, each encoded on whichever thread takes it.
    std::vector<std::size_t> toEncode;
    for (std::size_t index = 0; index < layout.count; ++index) {
        if (changed[index] != 0) {
            toEncode.push_back(index);
        }
    }
    runStrips(toEncode.size(), [&](std::size_t position) {
        const std::size_t index = toEncode[position];
        const FrameView strip = stripOf(picture, layout, index);
        std::vector<std::uint8_t> part = encodePart(strip, layout, index);
        // The pixels and the part change together, after the encoder can no longer fail.
        std::uint8_t* keptRow = kept.pixels.data() + index * stripBytes;
        for (int y = 0; y < strip.height; ++y, keptRow += rowBytes(picture)) {
            std::memcpy(keptRow, strip.row(y), rowBytes(picture));
        }
        kept.parts[index] = std::move(part);
    });
    return ReusedJpeg{joinStrips(kept.parts, picture.height), toEncode.size()};
}

} // namespace vexa
