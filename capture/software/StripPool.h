#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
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
    /// Starts `helperCount` helper threads (none: every strip runs on the calling thread).
    /// Throws std::system_error when the system gives no thread.
    explicit StripPool(std::size_t helperCount);
    /// Waits for the helpers to finish the strips they hold, then ends them.
    ~StripPool();
    StripPool(const StripPool&) = delete;
    StripPool& operator=(const StripPool&) = delete;

    /// Calls `strip(i)` once for every i in 0..count-1, on this thread and idle helpers, and
    /// returns when all have returned. When strips throw, the first exception passes to the
    /// caller after every strip taken has ended (the others are left out).
    void run(std::size_t count, const std::function<void(std::size_t)>& strip);

    /// The threads that may work on one picture at once: the helpers and the caller.
    std::size_t coreCount() const { return helpers_.size() + 1; }

private:
    struct Picture;
    void help();
    void stopHelpers();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Picture*> lent_; ///< one entry per helper asked to join a picture
    std::size_t idle_ = 0;      ///< helpers neither working nor asked to
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

/// The cores this process may run on (its CPU affinity), at least one.
std::size_t usableCoreCount();

} // namespace vexa
