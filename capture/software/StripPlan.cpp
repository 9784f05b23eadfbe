#include "StripPlan.h"

#include <algorithm>

namespace vexa {

int stripCount(int rows, std::size_t cores) {
    if (cores <= 1 || rows < kMinRowsForStrips) {
        return 1;
    }
    const std::size_t most = static_cast<std::size_t>(rows / kMinStripRows);
    return static_cast<int>(std::min(cores, most));
}

int jpegStripRows(int width, int height, std::size_t cores) {
    const int count = stripCount(height, cores);
    if (count <= 1 || width <= 0) {
        return 0;
    }
    const int mcuColumns = (width + kJpegMcuRows - 1) / kJpegMcuRows;
    const int mcuRows = (height + kJpegMcuRows - 1) / kJpegMcuRows;
    const int mcuRowsPerStrip = std::min((mcuRows + count - 1) / count, kMaxRestartInterval / mcuColumns);
    if (mcuRowsPerStrip <= 0 || mcuRowsPerStrip >= mcuRows) {
        return 0;
    }
    return mcuRowsPerStrip * kJpegMcuRows;
}

} // namespace vexa
