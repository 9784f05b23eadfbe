#pragma once

#include <condition_variable>
#include <mutex>

namespace vexa::testing {

/// Holds captures inside their grab until opened (a fake screen source's beforeGrab calls
/// passThrough); counts the grabs that reached it.
class GrabGate {
public:
    void passThrough() {
        std::unique_lock lock(mutex_);
        ++grabs_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    /// Waits until `count` grabs have reached the gate.
    void waitForGrabs(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return grabs_ >= count; });
    }
    int grabs() {
        std::lock_guard lock(mutex_);
        return grabs_;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int grabs_ = 0;
    bool open_ = false;
};

} // namespace vexa::testing
