#include "StripPool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <pthread.h>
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

/// One helper thread and what it was lent.
struct StripPool::Helper {
    std::condition_variable wake;
    Picture* lent = nullptr; ///< the picture to join, until the helper takes it; guarded by mutex_
    bool busy = false;       ///< lent a picture or working on one; guarded by mutex_
    int core = -1;           ///< the core it is held to, or -1
    std::thread thread;
};

namespace {

/// The cores in this process's CPU affinity, in order (empty when it cannot be read).
std::vector<int> usableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    std::vector<int> list;
    if (sched_getaffinity(0, sizeof(cores), &cores) == 0) {
        for (int core = 0; core < CPU_SETSIZE; ++core) {
            if (CPU_ISSET(core, &cores)) {
                list.push_back(core);
            }
        }
    }
    return list;
}

/// Holds `thread` to `core`; false when the system refuses.
bool holdToCore(std::thread& thread, int core) {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(core, &cores);
    return pthread_setaffinity_np(thread.native_handle(), sizeof(cores), &cores) == 0;
}

} // namespace

StripPool::StripPool(std::size_t helperCount, Placement placement) {
    const std::vector<int> cores = placement == Placement::oneCoreEach ? usableCores() : std::vector<int>{};
    helpers_.reserve(helperCount);
    try {
        for (std::size_t i = 0; i < helperCount; ++i) {
            auto helper = std::make_unique<Helper>();
            Helper& self = *helper;
            helpers_.push_back(std::move(helper));
            self.thread = std::thread([this, &self] { help(self); });
            if (!cores.empty() && holdToCore(self.thread, cores[i % cores.size()])) {
                self.core = cores[i % cores.size()];
            }
        }
    } catch (...) {
        stopHelpers();
        throw;
    }
    // Held helpers never join a picture whose capturing thread is on their core.
    coreCount_ =
        placement == Placement::oneCoreEach ? std::max<std::size_t>(1, helperCount) : helperCount + 1;
}

std::shared_ptr<StripPool> StripPool::onEveryCore() {
    const std::size_t cores = usableCoreCount();
    return std::make_shared<StripPool>(cores > 1 ? cores : 0, Placement::oneCoreEach);
}

StripPool::~StripPool() { stopHelpers(); }

void StripPool::stopHelpers() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    for (const std::unique_ptr<Helper>& helper : helpers_) {
        helper->wake.notify_one();
    }
    for (const std::unique_ptr<Helper>& helper : helpers_) {
        if (helper->thread.joinable()) {
            helper->thread.join();
        }
    }
    helpers_.clear();
}

void StripPool::help(Helper& self) {
    std::unique_lock lock(mutex_);
    for (;;) {
        self.wake.wait(lock, [&] { return stopping_ || self.lent != nullptr; });
        if (self.lent == nullptr) {
            return; // stopping, and nothing lent is left behind
        }
        Picture* picture = self.lent;
        self.lent = nullptr;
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
        self.busy = false;
    }
}

void StripPool::run(std::size_t count, const std::function<void(std::size_t)>& strip) {
    Picture picture;
    picture.strip = &strip;
    picture.count = count;
    std::vector<Helper*> lent;
    if (count > 1 && !helpers_.empty()) {
        const int here = sched_getcpu();
        const std::lock_guard lock(mutex_);
        for (const std::unique_ptr<Helper>& helper : helpers_) {
            if (stopping_ || lent.size() + 1 >= count) {
                break;
            }
            if (!helper->busy && (helper->core < 0 || helper->core != here)) {
                helper->busy = true;
                helper->lent = &picture;
                lent.push_back(helper.get());
            }
        }
        picture.helpersInside = lent.size(); // no helper can take its picture before the lock is released
    }
    for (Helper* helper : lent) {
        helper->wake.notify_one();
    }
    picture.work();
    if (!lent.empty()) {
        // Helpers that have not woken yet are not waited for: their pictures go back.
        std::size_t unclaimed = 0;
        {
            const std::lock_guard lock(mutex_);
            for (Helper* helper : lent) {
                if (helper->lent == &picture) {
                    helper->lent = nullptr;
                    helper->busy = false;
                    ++unclaimed;
                }
            }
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
