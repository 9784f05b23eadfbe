#include "Scaler.h"

#include "CaptureError.h"

#include <libyuv/scale_argb.h>

namespace vexa {

void scalePicture(const FrameView& source, const FrameView& target) {
    const int result = libyuv::ARGBScale(source.pixels, static_cast<int>(source.strideBytes), source.width,
                                         source.height, target.pixels, static_cast<int>(target.strideBytes),
                                         target.width, target.height, libyuv::kFilterBox);
    if (result != 0) {
        throw CaptureError("システム リソースが足りません");
    }
}

} // namespace vexa
