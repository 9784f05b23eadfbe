#pragma once

#include "Frame.h"
#include "StripPlan.h"

#include <cstdint>
#include <vector>

namespace vexa {

/// Encodes a BGRX picture as a baseline JFIF JPEG: float DCT, quality 100 (every quantisation
/// step 1), 4:2:0, standard Huffman tables, one scan. Rows go to the encoder top to bottom
/// straight from the picture. A picture without pixels gives no bytes. Throws CaptureError
/// with "JPEG エラー #<code>" on a fatal encoder error.
std::vector<std::uint8_t> encodeJpeg(const FrameView& picture);

/// The same JPEG as encodeJpeg made strip by strip: strips of `stripRows` rows (a multiple of 16,
/// the last strip may have fewer) encoded on their own through `runStrips`, joined into one
/// stream with a restart interval of one strip and RST0..RST7 between strips. It decodes to
/// exactly the pixels of encodeJpeg(picture). One piece (encodeJpeg) when the picture is not
/// taller than a strip, `stripRows` is no multiple of 16, or a strip would hold more MCUs than a
/// restart interval can state. Throws CaptureError as encodeJpeg does.
std::vector<std::uint8_t> encodeJpegInStrips(const FrameView& picture, int stripRows,
                                             const StripRunner& runStrips);

} // namespace vexa
