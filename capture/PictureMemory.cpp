#include "PictureMemory.h"

#include <algorithm>
#include <limits>

namespace vexa {

std::size_t pictureWorkingBytes(PictureSize screen, PictureSize picture, std::uint8_t scalePercent) {
    constexpr std::uint8_t kUnscaled = 100;
    constexpr std::uint64_t kBytesPerPixel = 4;
    const auto pixelsOf = [](PictureSize size) {
        return size.empty()
                   ? std::uint64_t{0}
                   : static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height);
    };
    const std::uint64_t pixels = pixelsOf(picture);
    if (pixels == 0) {
        return 0; // no picture is made
    }
    std::uint64_t bytes = pixels * kStreamBytesPerPixel;
    if (scalePercent != kUnscaled) {
        bytes += pixels * kBytesPerPixel;
        if (picture.width * 2 <= screen.width && picture.height * 2 <= screen.height) {
            bytes += pixelsOf(screen) * kBytesPerPixel / 3; // halvings: a quarter, a sixteenth, ...
        }
    }
    return static_cast<std::size_t>(std::min<std::uint64_t>(bytes, std::numeric_limits<std::size_t>::max()));
}

PictureMemory::Reservation PictureMemory::reserve(std::size_t bytes) {
    if (bytes <= kThreadPictureBytes) {
        return {};
    }
    std::unique_lock lock(mutex_);
    const std::uint64_t turn = nextTicket_++;
    changed_.wait(lock, [&] {
        return serving_ == turn && (reserved_ == 0 || bytes <= total_ - std::min(reserved_, total_));
    });
    reserved_ += bytes;
    ++serving_;
    changed_.notify_all(); // the next in turn may fit beside this one
    return Reservation(this, bytes);
}

void PictureMemory::give(std::size_t bytes) noexcept {
    {
        const std::lock_guard lock(mutex_);
        reserved_ -= bytes;
    }
    changed_.notify_all();
}

std::size_t PictureMemory::reserved() const {
    const std::lock_guard lock(mutex_);
    return reserved_;
}

std::size_t PictureMemory::waiting() const {
    const std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(nextTicket_ - serving_);
}

} // namespace vexa
