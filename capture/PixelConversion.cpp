#include "PixelConversion.h"

#include <bit>

namespace vexa {
namespace {

/// Takes one channel out of a pixel and widens it to 8 bits.
class ChannelReader {
public:
    explicit ChannelReader(std::uint32_t mask)
        : shift_(std::countr_zero(mask)), bits_(std::popcount(mask)), mask_(mask) {}

    std::uint8_t operator()(std::uint32_t pixel) const {
        const std::uint32_t value = (pixel & mask_) >> shift_;
        if (bits_ >= 8) {
            return static_cast<std::uint8_t>(value >> (bits_ - 8));
        }
        const std::uint32_t maximum = (1u << bits_) - 1;
        return static_cast<std::uint8_t>((value * 255 + maximum / 2) / maximum);
    }

private:
    int shift_;
    int bits_;
    std::uint32_t mask_;
};

std::uint32_t readPixel(const std::uint8_t* bytes, int bytesPerPixel, bool lsbFirst) {
    std::uint32_t pixel = 0;
    for (int i = 0; i < bytesPerPixel; ++i) {
        const int shift = lsbFirst ? 8 * i : 8 * (bytesPerPixel - 1 - i);
        pixel |= static_cast<std::uint32_t>(bytes[i]) << shift;
    }
    return pixel;
}

} // namespace

bool ScreenPixelFormat::supported() const {
    return trueColor && (bitsPerPixel == 16 || bitsPerPixel == 24 || bitsPerPixel == 32) && redMask != 0 &&
           greenMask != 0 && blueMask != 0;
}

std::size_t ScreenPixelFormat::strideBytes(int width) const {
    const std::size_t bits = static_cast<std::size_t>(width) * bitsPerPixel;
    const std::size_t pad = scanlinePadBits > 0 ? scanlinePadBits : 8;
    return (bits + pad - 1) / pad * pad / 8;
}

bool ScreenPixelFormat::isBgrx() const {
    return bitsPerPixel == 32 && lsbFirst && redMask == 0xff0000 && greenMask == 0xff00 && blueMask == 0xff;
}

void convertToBgrx(const ScreenPixelFormat& format, const FrameView& source, const FrameView& target) {
    const ChannelReader red(format.redMask);
    const ChannelReader green(format.greenMask);
    const ChannelReader blue(format.blueMask);
    const int bytesPerPixel = format.bitsPerPixel / 8;
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t* in = source.row(y);
        std::uint8_t* out = target.row(y);
        for (int x = 0; x < source.width; ++x, in += bytesPerPixel, out += 4) {
            const std::uint32_t pixel = readPixel(in, bytesPerPixel, format.lsbFirst);
            out[0] = blue(pixel);
            out[1] = green(pixel);
            out[2] = red(pixel);
            out[3] = 0xff;
        }
    }
}

} // namespace vexa
