#pragma once

#include "PictureTools.h"
#include "Scaler.h"
#include "StampFont.h"

namespace vexa {

/// The Linux picture tools, all in this process: libyuv's box halving and bilinear scaling,
/// the stamp blitted from glyphs FreeType rendered once, and libjpeg-turbo's encoder.
class SoftwarePictureTools final : public PictureTools {
public:
    /// `font` is shared by every thread and must outlive the tools.
    explicit SoftwarePictureTools(const StampFont& font) : font_(font) {}

    FrameView scale(const FrameView& source, int width, int height) override;
    void stamp(const FrameView& picture, std::string_view text) override;
    std::vector<std::uint8_t> encode(const FrameView& picture) override;

private:
    const StampFont& font_;
    PictureScaler scaler_;
};

} // namespace vexa
