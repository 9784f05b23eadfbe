#include "StripPool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <sched.h>

namespace vexa {

/// One run() call: lives on the caller's stack until every helper that joined has left it.
struct StripPool::Picture {
    const std::function<void(std::size_t)>* strip = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable left;
    std::size_t helpersInside = 0; ///< lent to or working on this picture; guarded by mutex
    std::exception_ptr failure;    ///< the first strip's exception; guarded by mutex

    /// Takes strips until none is left.
    void work() {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            try {
                (*strip)(i);
            } catch (...) {
                next.store(count); // leave the strips nobody has taken
                const std::lock_guard lock(mutex);
                if (!failure) {
                    failure = std::current_exception();
                }
            }
        }
    }
};

StripPool::StripPool(std::size_t helperCount) {
    helpers_.reserve(helperCount);
    try {
        for (std::size_t i = 0; i < helperCount; ++i) {
            helpers_.emplace_back([this] { help(); });
            const std::lock_guard lock(mutex_);
            ++idle_; // idle from the start: what is lent before it runs waits for it
        }
    } catch (...) {
        stopHelpers();
        throw;
    }
}

StripPool::~StripPool() { stopHelpers(); }

void StripPool::stopHelpers() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) {
        helper.join();
    }
    helpers_.clear();
}

void StripPool::help() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !lent_.empty(); });
        if (lent_.empty()) {
            return; // stopping, and nothing lent is left behind
        }
        Picture* picture = lent_.front();
        lent_.pop_front();
        lock.unlock();
        picture->work();
        {
            // Notified under the lock: the caller cannot see the count reach 0 and drop the
            // picture before the notification is done. `picture` may be gone after this block.
            const std::lock_guard pictureLock(picture->mutex);
            --picture->helpersInside;
            picture->left.notify_one();
        }
        lock.lock();
        ++idle_;
    }
}

void StripPool::run(std::size_t count, const std::function<void(std::size_t)>& strip) {
    Picture picture;
    picture.strip = &strip;
    picture.count = count;
    std::size_t lent = 0;
    if (count > 1) {
        const std::lock_guard lock(mutex_);
        lent = stopping_ ? 0 : std::min(idle_, count - 1);
        idle_ -= lent;
        picture.helpersInside = lent; // no helper can take an entry before the lock is released
        for (std::size_t i = 0; i < lent; ++i) {
            lent_.push_back(&picture);
        }
    }
    for (std::size_t i = 0; i < lent; ++i) {
        wake_.notify_one();
    }
    picture.work();
    if (lent > 0) {
        // Helpers that have not woken yet are not waited for: their entries go back.
        std::size_t unclaimed = 0;
        {
            const std::lock_guard lock(mutex_);
            const auto mine = std::remove(lent_.begin(), lent_.end(), &picture);
            unclaimed = static_cast<std::size_t>(lent_.end() - mine);
            lent_.erase(mine, lent_.end());
            idle_ += unclaimed;
        }
        std::unique_lock pictureLock(picture.mutex);
        picture.helpersInside -= unclaimed;
        picture.left.wait(pictureLock, [&picture] { return picture.helpersInside == 0; });
    }
    if (picture.failure) {
        std::rethrow_exception(picture.failure);
    }
}

std::size_t usableCoreCount() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof(cores), &cores) != 0) {
        return std::max(1u, std::thread::hardware_concurrency());
    }
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&cores)));
}

} // namespace vexa
