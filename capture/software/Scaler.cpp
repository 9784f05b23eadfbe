#include "Scaler.h"

#include "CaptureError.h"
#include "StripPlan.h"

#include <algorithm>
#include <iterator>
#include <libyuv/scale_argb.h>
#include <new>

namespace vexa {
namespace {

/// libyuv's limit on the sides of a source and on the width of a clipped result.
constexpr int kMaxScaleSide = 32768;

void check(int result) {
    if (result != 0) {
        throw CaptureError("システム リソースが足りません");
    }
}

} // namespace

PictureScaler::PictureScaler(std::size_t cores, StripRunner runStrips)
    : cores_(cores), runStrips_(std::move(runStrips)) {}

void PictureScaler::resample(const FrameView& source, const FrameView& target, int filter) {
    const auto mode = static_cast<libyuv::FilterMode>(filter);
    // libyuv's clipped scaling steps through the source rows from the whole picture's origin and
    // slope, so rows made apart are the rows of one piece (the tests compare every filter path).
    const int count = runStrips_ && std::max({source.width, source.height, target.width}) <= kMaxScaleSide
                          ? stripCount(target.height, cores_)
                          : 1;
    if (count <= 1) {
        check(libyuv::ARGBScale(source.pixels, static_cast<int>(source.strideBytes), source.width,
                                source.height, target.pixels, static_cast<int>(target.strideBytes),
                                target.width, target.height, mode));
        return;
    }
    const int stripRows = (target.height + count - 1) / count;
    runStrips_(static_cast<std::size_t>(count), [&](std::size_t index) {
        const int top = static_cast<int>(index) * stripRows;
        check(libyuv::ARGBScaleClip(source.pixels, static_cast<int>(source.strideBytes), source.width,
                                    source.height, target.pixels, static_cast<int>(target.strideBytes),
                                    target.width, target.height, 0, top, target.width,
                                    std::min(stripRows, target.height - top), mode));
    });
}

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

void PictureScaler::keepAtMost(std::size_t bytes) {
    std::vector<std::uint8_t>* blocks[] = {&halves_[0], &halves_[1], &result_};
    std::sort(std::begin(blocks), std::end(blocks),
              [](const auto* a, const auto* b) { return a->capacity() > b->capacity(); });
    for (std::vector<std::uint8_t>* block : blocks) {
        if (keptBytes() <= bytes) {
            return;
        }
        std::vector<std::uint8_t>().swap(*block);
    }
}

std::size_t PictureScaler::keptBytes() const {
    return halves_[0].capacity() + halves_[1].capacity() + result_.capacity();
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
