#pragma once

#include "Frame.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace vexa::testing {

/// A picture in B, G, R, X bytes, rows top to bottom, held in memory.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    Picture(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4, 0) {}
    FrameView view() {
        return FrameView{pixels.data(), width, height, static_cast<std::ptrdiff_t>(width) * 4};
    }
    /// B, G, R of one pixel.
    std::array<int, 3> at(int x, int y) const;
    void fill(int x, int y, int w, int h, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
};

/// Decodes JPEG bytes with the Windows Imaging Component's decoder. Throws std::runtime_error.
Picture decodeWithWic(const std::vector<std::uint8_t>& jpeg);

/// The markers of a JPEG stream that the tests check.
struct JpegStructure {
    bool startsWithSoi = false;
    bool endsWithEoi = false;
    bool baseline = false; ///< a SOF0 frame and no other frame type
    int components = 0;
    std::vector<int> horizontalSampling; ///< per component, from the frame header
    std::vector<int> verticalSampling;
    std::vector<int> quantisationEntries; ///< every entry of every table, in stream order
    std::vector<std::uint8_t> jfif;       ///< the APP0 JFIF payload after "JFIF\0"
};

/// Walks the markers of `jpeg`; stops at the start of the scan.
JpegStructure jpegStructure(const std::vector<std::uint8_t>& jpeg);

/// True when the program runs under Wine (ntdll exports wine_get_version).
bool runningUnderWine();

} // namespace vexa::testing
