#pragma once

#include "NetworkRange.h"
#include "ServerOptions.h"

#include <cstddef>
#include <map>

namespace vexa {

/// Bytes held against a limit, in total and per address group. Knows nothing of sockets. Used on
/// the event thread.
class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t total) : total_(total), perGroup_(total / kBudgetShareDivisor) {}

    /// Whether the group may take more: neither the total nor the group's share is spent.
    bool hasRoom(const NetworkAddress& group) const;
    /// Takes `bytes` for the group when they fit in the total and in the group's share.
    bool take(const NetworkAddress& group, std::size_t bytes);
    /// Counts `bytes` for the group whether or not they fit (memory that is already there).
    void charge(const NetworkAddress& group, std::size_t bytes);
    /// Gives back bytes taken or charged.
    void give(const NetworkAddress& group, std::size_t bytes) noexcept;

    std::size_t used() const { return used_; }

private:
    std::size_t heldBy(const NetworkAddress& group) const;

    std::size_t total_;
    std::size_t perGroup_;
    std::size_t used_ = 0;
    std::map<NetworkAddress, std::size_t> groups_;
};

} // namespace vexa
