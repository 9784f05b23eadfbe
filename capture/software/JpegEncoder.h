#pragma once

#include "Frame.h"

#include <cstdint>
#include <vector>

namespace vexa {

/// Encodes a BGRX picture as a baseline JFIF JPEG: float DCT, quality 100 (every quantisation
/// step 1), 4:2:0, standard Huffman tables, one scan. Rows go to the encoder top to bottom
/// straight from the picture. A picture without pixels gives no bytes. Throws CaptureError
/// with "JPEG エラー #<code>" on a fatal encoder error.
std::vector<std::uint8_t> encodeJpeg(const FrameView& picture);

/// The same encoder with a restart marker every `restartInterval` MCUs (0: none); the picture
/// must have pixels. Throws CaptureError as encodeJpeg does.
std::vector<std::uint8_t> encodeJpegWithRestarts(const FrameView& picture, unsigned restartInterval);

} // namespace vexa
