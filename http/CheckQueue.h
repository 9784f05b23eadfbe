#pragma once

#include "FairQueue.h"

#include <cstddef>
#include <mutex>
#include <optional>

namespace vexa {

/// The password checks waiting for a check thread. Clients without a recent failure come first,
/// and those with failures get every kFailingTurn-th check while both wait, so that guesses (which
/// fail) wait behind first logins and a user who mistyped still gets through; within each kind
/// the checks are taken in turn by address group (FairQueue). At most kMaxQueued wait: beyond
/// that the newest check of the group holding the most is pushed out. Thread-safe.
template <typename Check>
class CheckQueue {
public:
    static constexpr std::size_t kMaxQueued = 1024;
    static constexpr unsigned kFailingTurn = 4;

    /// Adds a check; returns the one pushed out when the queue was full (which may be this one).
    std::optional<Check> push(const NetworkAddress& client, bool hasFailed, Check check) {
        const std::lock_guard lock(mutex_);
        (hasFailed ? failing_ : fresh_).push(client, std::move(check));
        if (fresh_.size() + failing_.size() <= kMaxQueued) {
            return std::nullopt;
        }
        return failing_.empty() ? fresh_.takeFromLargest() : failing_.takeFromLargest();
    }

    /// The next check to run; nothing when none waits.
    std::optional<Check> pop() {
        const std::lock_guard lock(mutex_);
        const bool failingTurn = ++turn_ % kFailingTurn == 0;
        if (!failing_.empty() && (failingTurn || fresh_.empty())) {
            return failing_.pop();
        }
        return fresh_.pop();
    }

private:
    std::mutex mutex_;
    FairQueue<Check> fresh_;
    FairQueue<Check> failing_;
    unsigned turn_ = 0;
};

} // namespace vexa
