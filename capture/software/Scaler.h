#pragma once

#include "Frame.h"
#include "StripPlan.h"

#include <cstdint>
#include <vector>

namespace vexa {

/// Scales BGRX pictures with an area-averaging filter, keeping its working memory between
/// calls. Reductions halve the picture with a 2x2 box as often as it stays at least the target
/// size, then filter the rest bilinearly (less than 2:1, where that averages the covered
/// pixels); enlargements are bilinear. Used by one thread at a time.
class PictureScaler {
public:
    /// One piece, on the calling thread.
    PictureScaler() = default;
    /// Each filtering step cut into strips of rows (stripCount for `cores`) run by `runStrips`,
    /// where that gives exactly the pixels of one piece.
    PictureScaler(std::size_t cores, StripRunner runStrips);

    /// `source` at `width` x `height`; the result lives in this scaler (or is `source` itself
    /// when the sizes match) until the next call.
    /// Throws CaptureError("システム リソースが足りません") when memory runs out.
    FrameView scale(const FrameView& source, int width, int height);

    /// Gives back working memory, the largest block first, until at most `bytes` are kept.
    void keepAtMost(std::size_t bytes);
    /// The working memory kept at this moment.
    std::size_t keptBytes() const;

private:
    /// One filtering step (a libyuv::FilterMode) from `source` to all of `target`.
    void resample(const FrameView& source, const FrameView& target, int filter);
    FrameView buffer(std::vector<std::uint8_t>& memory, int width, int height);

    std::vector<std::uint8_t> halves_[2];
    std::vector<std::uint8_t> result_;
    std::size_t cores_ = 1;
    StripRunner runStrips_;
};

} // namespace vexa
