#pragma once

#include "Frame.h"

#include <cstdint>
#include <vector>

namespace vexa {

/// The size a frame of `width` x `height` has once turned upright: sides swapped when
/// `transform` (a SPA_META_TRANSFORMATION_* value) holds a quarter turn.
void uprightSize(std::uint32_t transform, int& width, int& height);

/// Whether `transform` leaves the picture as it is (no transform, or a value PipeWire does not define).
bool isUpright(std::uint32_t transform);

/// Undoes the output's transform that the compositor applied to a cast buffer (a flip around the
/// vertical axis, then a turn counter-clockwise), so that the picture is the one the person sees:
/// turns `buffer` clockwise and then mirrors it, into `upright` (of uprightSize's size), using
/// `scratch` when both steps are needed.
void turnUpright(std::uint32_t transform, const FrameView& buffer, const FrameView& upright,
                 std::vector<std::uint8_t>& scratch);

} // namespace vexa
