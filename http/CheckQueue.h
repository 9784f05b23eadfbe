#pragma once

#include "FairQueue.h"
#include "ServerOptions.h"

#include <cstddef>
#include <mutex>
#include <optional>

namespace vexa {

/// The password checks waiting for a check thread. Clients without a recent failure come first,
/// and those with failures get every kFailingCheckTurn-th check while both wait, so that guesses (which
/// fail) wait behind first logins and a user who mistyped still gets through; within each kind
/// the checks are taken in turn by address group (FairQueue). Among clients without failures,
/// every other check goes to the address group that came last, when it has not had one yet: the
/// first guesses of many addresses at once look like first logins, and a user who comes after
/// them waits for two checks, not for all of them. At most kMaxQueuedChecks wait: beyond that the
/// newest check of the group holding the most is pushed out. Thread-safe.
template <typename Check>
class CheckQueue {
public:
    /// Adds a check; returns the one pushed out when the queue was full (which may be this one).
    std::optional<Check> push(const NetworkAddress& client, bool hasFailed, Check check) {
        const std::lock_guard lock(mutex_);
        (hasFailed ? failing_ : fresh_).push(client, std::move(check));
        if (fresh_.size() + failing_.size() <= kMaxQueuedChecks) {
            return std::nullopt;
        }
        return failing_.empty() ? fresh_.takeFromLargest() : failing_.takeFromLargest();
    }

    /// The next check to run; nothing when none waits.
    std::optional<Check> pop() {
        const std::lock_guard lock(mutex_);
        const bool failingTurn = ++turn_ % kFailingCheckTurn == 0;
        if (!failing_.empty() && (failingTurn || fresh_.empty())) {
            return failing_.pop();
        }
        newcomerTurn_ = !newcomerTurn_;
        return fresh_.pop(newcomerTurn_);
    }

private:
    std::mutex mutex_;
    FairQueue<Check> fresh_;
    FairQueue<Check> failing_;
    unsigned turn_ = 0;
    bool newcomerTurn_ = false;
};

} // namespace vexa
