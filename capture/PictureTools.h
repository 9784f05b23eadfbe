#pragma once

#include "Frame.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vexa {

/// What one capturing thread does with a grabbed picture, as its platform does it: scaling,
/// drawing the stamp and encoding the JPEG. Each back end keeps its working memory (and on
/// Windows its device contexts, DIB sections and imaging factory) between captures. Used by
/// one thread at a time.
class PictureTools {
public:
    virtual ~PictureTools() = default;

    /// `source` at `width` x `height` (both above 0), scaled with an area-averaging filter;
    /// the result lives in the tools until the next call. Throws CaptureError.
    virtual FrameView scale(const FrameView& source, int width, int height) = 0;

    /// Draws `text` at (0, 0) of `picture`: white character cells, the glyphs in the
    /// window-text colour, the same size in pixels on every picture.
    virtual void stamp(const FrameView& picture, std::string_view text) = 0;

    /// The whole JPEG stream of `picture`; no bytes when it has no pixels. Throws CaptureError.
    virtual std::vector<std::uint8_t> encode(const FrameView& picture) = 0;

    /// Gives back working memory until the tools keep at most `bytes` between pictures (the last
    /// scale() result goes with it); called after each picture, so that a thread idle after a
    /// large picture holds no more than a small one needs.
    virtual void keepAtMost(std::size_t bytes) = 0;
};

} // namespace vexa
