#pragma once

#include <cstddef>
#include <functional>

namespace vexa {

/// Pictures with fewer rows than this stay in one piece: below it, the cost of cutting and
/// joining outweighs a second core.
inline constexpr int kMinRowsForStrips = 256;
/// The fewest rows a strip is given.
inline constexpr int kMinStripRows = kMinRowsForStrips / 2;
/// Rows of one MCU at 4:2:0: a JPEG strip starts on a multiple of it.
inline constexpr int kJpegMcuRows = 16;
/// The largest restart interval a JPEG can state (16 bits), in MCUs.
inline constexpr int kMaxRestartInterval = 65535;

/// Runs `strip(i)` for every i in 0..count-1, perhaps several at once, and returns when all
/// have returned (StripPool::run, or a plain loop).
using StripRunner = std::function<void(std::size_t count, const std::function<void(std::size_t)>& strip)>;

/// How many strips a picture of `rows` rows is cut into on `cores` cores; 1 when it stays in
/// one piece (one core, or fewer than kMinRowsForStrips rows).
int stripCount(int rows, std::size_t cores);

/// Rows of every strip but the last (which may have fewer) when a JPEG of `width` x `height`
/// is encoded on `cores` cores: a multiple of kJpegMcuRows with at most kMaxRestartInterval
/// MCUs in a strip. 0 when the picture stays in one piece.
int jpegStripRows(int width, int height, std::size_t cores);

} // namespace vexa
