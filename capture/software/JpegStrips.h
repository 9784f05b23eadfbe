#pragma once

#include "Frame.h"
#include "StripPlan.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexa {

/// The last picture of one size as its strips left it: its final pixels (after scaling and the
/// stamp) and each strip's part of the JPEG stream (stripPart), for the next picture of that size
/// to copy the parts of the strips whose pixels did not change. A strip with an empty part was
/// never encoded and is not reused. Used by one capture at a time.
struct KeptPicture {
    int width = 0;
    int height = 0;
    int stripRows = 0;
    std::vector<std::uint8_t> pixels; ///< BGRX, width * 4 bytes a row
    std::vector<std::vector<std::uint8_t>> parts;

    /// The memory it holds.
    std::size_t bytes() const;
};

/// The same JPEG as encodeJpeg made strip by strip: strips of `stripRows` rows (a multiple of 16,
/// the last strip may have fewer) encoded on their own through `runStrips`, joined into one
/// stream with a restart interval of one strip and RST0..RST7 between strips. It decodes to
/// exactly the pixels of encodeJpeg(picture). One piece (encodeJpeg) when the picture is not
/// taller than a strip, `stripRows` is no multiple of 16, or a strip would hold more MCUs than a
/// restart interval can state. Throws CaptureError as encodeJpeg does.
std::vector<std::uint8_t> encodeJpegInStrips(const FrameView& picture, int stripRows,
                                             const StripRunner& runStrips);

/// What encodeJpegReusing made.
struct ReusedJpeg {
    std::vector<std::uint8_t> bytes; ///< byte for byte encodeJpegInStrips(picture, stripRows)
    std::size_t encodedStrips = 0;   ///< strips encoded anew; the others were copied
};

/// encodeJpegInStrips(picture, stripRows, runStrips), encoding only the strips whose pixels differ
/// from `kept`'s (compared on the strips' threads, each stopping at its first different row) and
/// copying the parts of the others. Afterwards `kept` holds this picture, whatever it held before
/// (another size, other strips, nothing). When a strip fails, the failure passes on and `kept`
/// stays usable: every strip in it holds either its old pixels and part or its new ones.
ReusedJpeg encodeJpegReusing(const FrameView& picture, int stripRows, KeptPicture& kept,
                             const StripRunner& runStrips);

} // namespace vexa
