#include "Scaler.h"

#include "CaptureError.h"

#include <libyuv/scale_argb.h>
#include <new>

namespace vexa {
namespace {

void resample(const FrameView& source, const FrameView& target, libyuv::FilterMode filter) {
    const int result = libyuv::ARGBScale(source.pixels, static_cast<int>(source.strideBytes), source.width,
                                         source.height, target.pixels, static_cast<int>(target.strideBytes),
                                         target.width, target.height, filter);
    if (result != 0) {
        throw CaptureError("システム リソースが足りません");
    }
}

} // namespace

FrameView PictureScaler::buffer(std::vector<std::uint8_t>& memory, int width, int height) {
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    try {
        if (memory.size() < bytes) {
            memory.clear();
            memory.shrink_to_fit(); // give the old block back before asking for the larger one
            memory.resize(bytes);
        }
    } catch (const std::bad_alloc&) {
        throw CaptureError("システム リソースが足りません");
    }
    return FrameView{memory.data(), width, height, static_cast<std::ptrdiff_t>(width) * 4};
}

FrameView PictureScaler::scale(const FrameView& source, int width, int height) {
    // libyuv's box mode only averages at exactly 2:1, so larger reductions go in halving steps.
    FrameView current = source;
    int next = 0;
    while (current.width / 2 >= width && current.height / 2 >= height && current.width >= 2 &&
           current.height >= 2) {
        const FrameView half = buffer(halves_[next], current.width / 2, current.height / 2);
        resample(current, half, libyuv::kFilterBox);
        current = half;
        next = 1 - next;
    }
    if (current.width == width && current.height == height) {
        return current; // exact halvings, 50 % for one
    }
    const FrameView target = buffer(result_, width, height);
    resample(current, target, libyuv::kFilterBilinear);
    return target;
}

} // namespace vexa
