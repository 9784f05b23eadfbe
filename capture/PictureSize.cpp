#include "PictureSize.h"

namespace vexa {

PictureSize scaledPictureSize(PictureSize monitor, std::uint8_t scalePercent) {
    // A monitor is at most 32767 pixels wide (X11 coordinates are 16-bit), so the product
    // stays far inside 32 bits even at 255 percent.
    const std::int32_t scale = scalePercent;
    PictureSize picture;
    picture.width = monitor.width * scale / 100;
    picture.height = monitor.height * scale / 100;
    return picture;
}

} // namespace vexa
