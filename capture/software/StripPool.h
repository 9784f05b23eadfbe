#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vexa {

/// Runs the strips of one picture on several cores: the capturing thread works on its own
/// strips and lends the rest to whichever helper threads are idle at that moment. When every
/// helper is busy with other pictures, the capturing thread runs all its strips one after
/// another, so that concurrent captures together do no more work than one-piece ones.
class StripPool {
public:
    /// Where the helpers run.
    enum class Placement {
        anywhere, ///< wherever the system puts them
        /// Each held to one of the usable cores, in turn. A picture is lent only the helpers
        /// held to other cores than the one its capturing thread is on: a woken thread is
        /// often put on the core of the thread that woke it, and would wait for that thread
        /// to block (where the system knows of no shared caches, until its next balancing
        /// tick) while other cores stay idle.
        oneCoreEach,
    };

    /// Starts `helperCount` helper threads (none: every strip runs on the calling thread).
    /// Throws std::system_error when the system gives no thread.
    explicit StripPool(std::size_t helperCount, Placement placement = Placement::anywhere);
    /// Waits for the helpers to finish the strips they hold, then ends them.
    ~StripPool();
    StripPool(const StripPool&) = delete;
    StripPool& operator=(const StripPool&) = delete;

    /// A helper held to each usable core (Placement::oneCoreEach), none on a single core.
    static std::shared_ptr<StripPool> onEveryCore();

    /// Calls `strip(i)` once for every i in 0..count-1, on this thread and idle helpers, and
    /// returns when all have returned. When strips throw, the first exception passes to the
    /// caller after every strip taken has ended (the others are left out).
    void run(std::size_t count, const std::function<void(std::size_t)>& strip);

    /// The threads that may work on one picture at once: the helpers and the caller (held
    /// helpers: one a core).
    std::size_t coreCount() const { return coreCount_; }

private:
    struct Picture;
    struct Helper;
    void help(Helper& self);
    void stopHelpers();

    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Helper>> helpers_;
    std::size_t coreCount_ = 1;
};

/// The cores this process may run on (its CPU affinity), at least one.
std::size_t usableCoreCount();

} // namespace vexa
