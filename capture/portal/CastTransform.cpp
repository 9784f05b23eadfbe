#include "CastTransform.h"

#include <libyuv/planar_functions.h>
#include <libyuv/rotate_argb.h>
#include <spa/buffer/meta.h>
#include <utility>

namespace vexa {
namespace {

/// What undoes one transform: a clockwise turn, then a mirror image when the output is flipped.
struct Undo {
    std::uint32_t transform;
    libyuv::RotationMode turn;
    bool mirror;
};
constexpr Undo kUndos[] = {
    {SPA_META_TRANSFORMATION_None, libyuv::kRotate0, false},
    {SPA_META_TRANSFORMATION_90, libyuv::kRotate90, false},
    {SPA_META_TRANSFORMATION_180, libyuv::kRotate180, false},
    {SPA_META_TRANSFORMATION_270, libyuv::kRotate270, false},
    {SPA_META_TRANSFORMATION_Flipped, libyuv::kRotate0, true},
    {SPA_META_TRANSFORMATION_Flipped90, libyuv::kRotate90, true},
    {SPA_META_TRANSFORMATION_Flipped180, libyuv::kRotate180, true},
    {SPA_META_TRANSFORMATION_Flipped270, libyuv::kRotate270, true},
};

const Undo& undoOf(std::uint32_t transform) {
    for (const Undo& undo : kUndos) {
        if (undo.transform == transform) {
            return undo;
        }
    }
    return kUndos[0];
}

bool quarterTurn(libyuv::RotationMode turn) {
    return turn == libyuv::kRotate90 || turn == libyuv::kRotate270;
}

} // namespace

void uprightSize(std::uint32_t transform, int& width, int& height) {
    if (quarterTurn(undoOf(transform).turn)) {
        std::swap(width, height);
    }
}

bool isUpright(std::uint32_t transform) {
    const Undo& undo = undoOf(transform);
    return undo.turn == libyuv::kRotate0 && !undo.mirror;
}

void turnUpright(std::uint32_t transform, const FrameView& buffer, const FrameView& upright,
                 std::vector<std::uint8_t>& scratch) {
    const Undo& undo = undoOf(transform);
    FrameView turned = upright;
    if (undo.turn != libyuv::kRotate0 && undo.mirror) {
        scratch.resize(static_cast<std::size_t>(upright.width) * upright.height * 4);
        turned = FrameView{scratch.data(), upright.width, upright.height,
                           static_cast<std::ptrdiff_t>(upright.width) * 4};
    }
    const std::uint8_t* mirrorFrom = buffer.pixels;
    int mirrorStride = static_cast<int>(buffer.strideBytes);
    if (undo.turn != libyuv::kRotate0) {
        libyuv::ARGBRotate(buffer.pixels, static_cast<int>(buffer.strideBytes), turned.pixels,
                           static_cast<int>(turned.strideBytes), buffer.width, buffer.height, undo.turn);
        mirrorFrom = turned.pixels;
        mirrorStride = static_cast<int>(turned.strideBytes);
    }
    if (undo.mirror) {
        libyuv::ARGBMirror(mirrorFrom, mirrorStride, upright.pixels, static_cast<int>(upright.strideBytes),
                           upright.width, upright.height);
    }
}

} // namespace vexa
