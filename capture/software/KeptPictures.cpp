#include "KeptPictures.h"

#include <algorithm>

namespace vexa {

KeptPictures::KeptPictures() : KeptPictures(Limits{}) {}

KeptPictures::KeptPictures(Limits limits)
    : maxSizes_(limits.sizes), maxBytes_(limits.bytes), idleLimit_(limits.idle) {
    dropper_ = std::thread([this] { dropIdleEntries(); });
}

KeptPictures::~KeptPictures() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    dropper_.join();
}

KeptPictures::Lease KeptPictures::lease(int width, int height) {
    const std::lock_guard lock(mutex_);
    auto entry = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& e) { return e.width == width && e.height == height; });
    if (entry != entries_.end()) {
        if (entry->leased) {
            return Lease();
        }
        entries_.splice(entries_.begin(), entries_, entry);
    } else {
        const std::size_t pixelBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
        if (width <= 0 || height <= 0 || pixelBytes > maxBytes_) {
            return Lease();
        }
        entries_.emplace_front();
        entries_.front().width = width;
        entries_.front().height = height;
    }
    entries_.front().leased = true;
    dropOverLimits();
    return Lease(this, entries_.begin());
}

void KeptPictures::giveBack(Entries::iterator entry) {
    bool wakeDropper = false;
    {
        const std::lock_guard lock(mutex_);
        entry->leased = false;
        entry->lastUse = std::chrono::steady_clock::now();
        bytes_ -= entry->bytes;
        entry->bytes = entry->picture->bytes();
        bytes_ += entry->bytes;
        dropOverLimits();
        // A use only moves a deadline later: the dropper needs waking only when it has none.
        wakeDropper = dropperDue_ == std::chrono::steady_clock::time_point::max();
    }
    if (wakeDropper) {
        changed_.notify_all();
    }
}

void KeptPictures::dropOverLimits() {
    for (auto entry = entries_.end();
         entry != entries_.begin() && (entries_.size() > maxSizes_ || bytes_ > maxBytes_);) {
        --entry;
        if (!entry->leased) {
            bytes_ -= entry->bytes;
            entry = entries_.erase(entry);
        }
    }
}

void KeptPictures::dropIdleEntries() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        auto nextDue = std::chrono::steady_clock::time_point::max();
        for (auto entry = entries_.begin(); entry != entries_.end();) {
            if (entry->leased) {
                ++entry;
            } else if (entry->lastUse + idleLimit_ <= now) {
                bytes_ -= entry->bytes;
                entry = entries_.erase(entry);
            } else {
                nextDue = std::min(nextDue, entry->lastUse + idleLimit_);
                ++entry;
            }
        }
        dropperDue_ = nextDue;
        if (nextDue == std::chrono::steady_clock::time_point::max()) {
            changed_.wait(lock);
        } else {
            changed_.wait_until(lock, nextDue);
        }
    }
}

std::size_t KeptPictures::sizeCount() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t KeptPictures::bytes() const {
    const std::lock_guard lock(mutex_);
    return bytes_;
}

KeptPictures::Lease::Lease(Lease&& other) noexcept : owner_(other.owner_), entry_(other.entry_) {
    other.owner_ = nullptr;
}

KeptPictures::Lease::~Lease() {
    if (owner_ != nullptr) {
        owner_->giveBack(entry_);
    }
}

} // namespace vexa
