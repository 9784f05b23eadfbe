#include "StripPlan.h"

#include <algorithm>

namespace vexa {

void runStripsInOrder(std::size_t count, const std::function<void(std::size_t)>& strip) {
    for (std::size_t i = 0; i < count; ++i) {
        strip(i);
    }
}

int stripCount(int rows, std::size_t cores) {
    if (cores <= 1 || rows < kMinRowsForStrips) {
        return 1;
    }
    const std::size_t most = static_cast<std::size_t>(rows / kMinStripRows);
    return static_cast<int>(std::min(cores, most));
}

int jpegStripRows(int width, int height) {
    // Even the widest picture libjpeg takes (65500 pixels, 4094 MCUs a row) keeps a strip's MCUs
    // within a restart interval.
    static_assert(kJpegStripRows / kJpegMcuRows * ((65500 + kJpegMcuRows - 1) / kJpegMcuRows) <=
                  kMaxRestartInterval);
    return width <= 0 || height <= kJpegStripRows ? 0 : kJpegStripRows;
}

} // namespace vexa
