#pragma once

#include "Frame.h"
#include "GdiSurface.h"

namespace vexa {

/// Scales BGRX pictures with GDI's stretching copy in HALFTONE mode (each target pixel the
/// average of the source pixels it covers), into a DIB section kept between calls. Used by
/// one thread at a time.
class GdiScaler {
public:
    /// `source` at `width` x `height` (both above 0); the result lives in this scaler until
    /// the next call. Throws CaptureError when the target cannot be made.
    FrameView scale(const FrameView& source, int width, int height);

    /// Gives back the kept target when it holds more than `bytes`.
    void keepAtMost(std::size_t bytes) {
        if (target_.bytes() > bytes) {
            target_.release();
        }
    }

private:
    GdiSurface target_;
};

} // namespace vexa
