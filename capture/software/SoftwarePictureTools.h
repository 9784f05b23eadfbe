#pragma once

#include "KeptPictures.h"
#include "PictureTools.h"
#include "Scaler.h"
#include "StampFont.h"
#include "StripPool.h"

#include <memory>

namespace vexa {

/// The Linux picture tools, all in this process: libyuv's box halving and bilinear scaling,
/// the stamp blitted from glyphs FreeType rendered once, and libjpeg-turbo's encoder. Pictures
/// taller than a JPEG strip are encoded in strips cut by their size alone (jpegStripRows) and
/// joined with restart markers, so the bytes depend only on the pixels. With a strip pool,
/// scaling and the strips run on the pool's cores; with kept pictures, only the strips whose
/// final pixels differ from the last picture of the same size are encoded.
class SoftwarePictureTools final : public PictureTools {
public:
    /// `font` is shared by every thread and must outlive the tools. Without `strips`, every
    /// strip runs on the calling thread; without `kept`, every strip is encoded.
    explicit SoftwarePictureTools(const StampFont& font, std::shared_ptr<StripPool> strips = nullptr,
                                  std::shared_ptr<KeptPictures> kept = nullptr);

    FrameView scale(const FrameView& source, int width, int height) override;
    void stamp(const FrameView& picture, std::string_view text) override;
    std::vector<std::uint8_t> encode(const FrameView& picture) override;
    void keepAtMost(std::size_t bytes) override { scaler_.keepAtMost(bytes); }

private:
    const StampFont& font_;
    std::shared_ptr<StripPool> strips_;
    std::shared_ptr<KeptPictures> kept_;
    StripRunner runStrips_;
    PictureScaler scaler_;
};

} // namespace vexa
