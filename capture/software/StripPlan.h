#pragma once

#include <cstddef>
#include <functional>

namespace vexa {

/// Pictures with fewer rows than this are scaled in one piece: below it, the cost of cutting
/// outweighs a second core.
inline constexpr int kMinRowsForStrips = 256;
/// The fewest rows a scaling strip is given.
inline constexpr int kMinStripRows = kMinRowsForStrips / 2;
/// Rows of one MCU at 4:2:0: a JPEG strip starts on a multiple of it.
inline constexpr int kJpegMcuRows = 16;
/// Rows of a JPEG strip. Finer strips leave more of a picture that barely changed unencoded;
/// each boundary costs a restart marker, a fresh DC and a compressor's set-up (bench/: 64 rows
/// cost about 1 % over one piece, 16 rows about 4 %).
inline constexpr int kJpegStripRows = 4 * kJpegMcuRows;
/// Pixel bytes a thread compares with the kept picture before another thread is worth waking.
inline constexpr std::size_t kCompareBytesPerRun = std::size_t{2} << 20;
/// The largest restart interval a JPEG can state (16 bits), in MCUs.
inline constexpr int kMaxRestartInterval = 65535;

/// Runs `strip(i)` for every i in 0..count-1, perhaps several at once, and returns when all
/// have returned (StripPool::run, or a plain loop).
using StripRunner = std::function<void(std::size_t count, const std::function<void(std::size_t)>& strip)>;

/// Runs every strip one after another on the calling thread.
void runStripsInOrder(std::size_t count, const std::function<void(std::size_t)>& strip);

/// How many strips a scaling step of `rows` rows is cut into on `cores` cores; 1 when it stays
/// in one piece (one core, or fewer than kMinRowsForStrips rows). The pixels do not depend on it.
int stripCount(int rows, std::size_t cores);

/// Rows of every JPEG strip but the last (which may have fewer) of a `width` x `height` picture:
/// kJpegStripRows, or 0 when the picture stays in one piece (no taller than a strip, or no
/// pixels). It depends on the size alone, so the same pixels give the same bytes on every machine.
int jpegStripRows(int width, int height);

} // namespace vexa
