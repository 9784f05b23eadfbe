#pragma once

#include "JpegStrips.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace vexa {

/// Picture sizes whose last picture is kept at once; the least recently used goes first.
inline constexpr std::size_t kKeptPictureSizes = 4;
/// Memory all kept pictures may hold together; a picture larger than this alone is never kept.
inline constexpr std::size_t kKeptPictureBytes = std::size_t{160} << 20;
/// A kept picture nobody used for this long is dropped.
inline constexpr std::chrono::milliseconds kKeptPictureIdleLimit{30000};

/// The last picture of each of a few sizes, shared by every capturing thread (streams included),
/// so that the next picture of a size encodes only the strips that changed. A size is held by one
/// capture at a time; another capture of that size meanwhile encodes every strip and keeps
/// nothing. Pictures beyond the limits, and pictures idle for the idle limit, are dropped (by a
/// thread of its own, so that a size nobody asks for any more costs nothing after a while).
class KeptPictures {
public:
    struct Limits;
    /// Throws std::system_error when the system gives no thread.
    explicit KeptPictures(Limits limits);
    KeptPictures();
    ~KeptPictures();
    KeptPictures(const KeptPictures&) = delete;
    KeptPictures& operator=(const KeptPictures&) = delete;

    class Lease;
    /// The kept picture of `width` x `height` (a new, empty one when none is kept) for one capture;
    /// no picture when another capture holds that size or the size alone is over the memory limit.
    Lease lease(int width, int height);

    /// Sizes kept at this moment, held ones included, and the memory they hold.
    std::size_t sizeCount() const;
    std::size_t bytes() const;

private:
    struct Entry {
        std::unique_ptr<KeptPicture> picture = std::make_unique<KeptPicture>();
        int width = 0;
        int height = 0;
        bool leased = false;
        std::size_t bytes = 0;
        std::chrono::steady_clock::time_point lastUse;
    };
    using Entries = std::list<Entry>; ///< most recently used first

    void giveBack(Entries::iterator entry);
    /// Drops the least recently used idle entries while the limits are exceeded. Needs mutex_.
    void dropOverLimits();
    void dropIdleEntries();

    const std::size_t maxSizes_;
    const std::size_t maxBytes_;
    const std::chrono::milliseconds idleLimit_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Entries entries_;
    std::size_t bytes_ = 0;
    bool stopping_ = false;
    /// When the dropper looks next (max: not before it is woken).
    std::chrono::steady_clock::time_point dropperDue_ = std::chrono::steady_clock::time_point::max();
    std::thread dropper_;
};

/// How much the kept pictures may hold.
struct KeptPictures::Limits {
    std::size_t sizes = kKeptPictureSizes;
    std::size_t bytes = kKeptPictureBytes;
    std::chrono::milliseconds idle = kKeptPictureIdleLimit;
};

/// One capture's hold on a kept picture; gives it back (as the most recently used) when it ends.
class KeptPictures::Lease {
public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    ~Lease();

    /// The picture to encode with; null when nothing may be kept for this capture.
    KeptPicture* picture() const { return owner_ == nullptr ? nullptr : entry_->picture.get(); }

private:
    friend class KeptPictures;
    Lease(KeptPictures* owner, Entries::iterator entry) : owner_(owner), entry_(entry) {}
    KeptPictures* owner_ = nullptr;
    Entries::iterator entry_;
};

} // namespace vexa
