#pragma once

#include "PictureTools.h"
#include "Scaler.h"
#include "StampFont.h"
#include "StripPool.h"

#include <memory>

namespace vexa {

/// The Linux picture tools, all in this process: libyuv's box halving and bilinear scaling,
/// the stamp blitted from glyphs FreeType rendered once, and libjpeg-turbo's encoder. With a
/// strip pool, scaling and encoding of pictures of kMinRowsForStrips rows and more are cut into
/// strips run on the pool's cores (the JPEG then carries restart markers between strips); the
/// pixels are those of one piece.
class SoftwarePictureTools final : public PictureTools {
public:
    /// `font` is shared by every thread and must outlive the tools. Without `strips`, every
    /// picture is made in one piece on the calling thread.
    explicit SoftwarePictureTools(const StampFont& font, std::shared_ptr<StripPool> strips = nullptr);

    FrameView scale(const FrameView& source, int width, int height) override;
    void stamp(const FrameView& picture, std::string_view text) override;
    std::vector<std::uint8_t> encode(const FrameView& picture) override;

private:
    const StampFont& font_;
    std::shared_ptr<StripPool> strips_;
    PictureScaler scaler_;
};

} // namespace vexa
