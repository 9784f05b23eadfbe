#pragma once

#include "PictureSize.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vexa {

/// Picture memory a capture thread may use on its own, without asking, and keep between pictures:
/// 16 MiB, what a 1920x1080 picture at 100 % needs (and any reduction of it).
inline constexpr std::size_t kThreadPictureBytes = std::size_t{16} << 20;
/// Working memory the larger pictures (those that need more than kThreadPictureBytes) may hold
/// together while they are made: 256 MiB, two pictures of 1920x1080 at 255 %.
inline constexpr std::size_t kSharedPictureBytes = std::size_t{256} << 20;
/// What a picture's JPEG stream is counted at while it is made, a pixel: its strips and the joined
/// stream, each up to 2 bytes (a quality-100 desktop takes 0.1 to 1.5).
inline constexpr std::size_t kStreamBytesPerPixel = 4;

/// The working memory of making a picture of `picture` from a screen of `screen`: the scaled
/// pixels (none at 100 %, where the grabbed frame is the picture), the halvings of a reduction and
/// the JPEG stream being made.
std::size_t pictureWorkingBytes(PictureSize screen, PictureSize picture, std::uint8_t scalePercent);

/// The working memory the larger pictures share, taken in turn: a picture that needs more than a
/// thread's own kThreadPictureBytes reserves all it needs before it is made and gives it back when
/// it is made; while the rest does not fit, it waits, and so do the larger pictures asked for after
/// it. One that needs more than the whole budget waits until no other holds any, then is made
/// alone. Smaller pictures reserve nothing and never wait here. Thread-safe.
class PictureMemory {
public:
    explicit PictureMemory(std::size_t total = kSharedPictureBytes) : total_(total) {}
    PictureMemory(const PictureMemory&) = delete;
    PictureMemory& operator=(const PictureMemory&) = delete;

    class Reservation;
    /// Waits for `bytes` in turn and holds them until the reservation ends; nothing is held (and
    /// nothing waited for) for bytes within kThreadPictureBytes.
    Reservation reserve(std::size_t bytes);

    /// Bytes held at this moment, and reservations waiting.
    std::size_t reserved() const;
    std::size_t waiting() const;

private:
    void give(std::size_t bytes) noexcept;

    const std::size_t total_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t reserved_ = 0;
    std::uint64_t nextTicket_ = 0; ///< the turn the next reservation gets
    std::uint64_t serving_ = 0;    ///< the turn that may take its bytes now
};

/// Bytes held of a PictureMemory; given back when it ends.
class PictureMemory::Reservation {
public:
    Reservation() = default;
    Reservation(Reservation&& other) noexcept : owner_(other.owner_), bytes_(other.bytes_) {
        other.owner_ = nullptr;
    }
    Reservation& operator=(Reservation&&) = delete;
    Reservation(const Reservation&) = delete;
    ~Reservation() {
        if (owner_ != nullptr) {
            owner_->give(bytes_);
        }
    }

    std::size_t bytes() const { return owner_ == nullptr ? 0 : bytes_; }

private:
    friend class PictureMemory;
    Reservation(PictureMemory* owner, std::size_t bytes) : owner_(owner), bytes_(bytes) {}
    PictureMemory* owner_ = nullptr;
    std::size_t bytes_ = 0;
};

} // namespace vexa
