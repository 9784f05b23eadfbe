#pragma once

#include "Frame.h"

namespace vexa {

/// Scales `source` into `target` (both BGRX) with an area-averaging box filter; enlargements
/// are filtered bilinearly. Sizes are taken from the two views.
void scalePicture(const FrameView& source, const FrameView& target);

} // namespace vexa
