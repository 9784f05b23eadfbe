#pragma once

#include "NetworkRange.h"

#include <cstddef>
#include <map>

namespace vexa {

/// Form bodies buffered at once, by all connections: 64 MiB (64 of the largest bodies). A body
/// that finds it spent is refused with a log line, its connection closed.
inline constexpr std::size_t kRequestBodyBudget = 64 * 1024 * 1024;
/// Pictures of answers waiting to be taken by their clients, all connections together: 256 MiB.
/// While it is spent, further requests wait before they are answered.
inline constexpr std::size_t kAnswerBudget = 256 * 1024 * 1024;
/// What a request counts of the answer budget while its answer is made: about the largest of the
/// recent answers (each answer takes an eighth off a larger guess), within these bounds; an
/// answer's size is known only once it is made. The floor keeps the requests one group may have
/// under way before any answer came to a quarter of the budget over 2 MiB: 32, more than a
/// machine's cores (and capture threads) usually are.
inline constexpr std::size_t kAnswerGuessFloor = 2 * 1024 * 1024;
inline constexpr std::size_t kAnswerGuessCeiling = 64 * 1024 * 1024;
/// The share of a budget one address group (an IPv4 address, an IPv6 /48) may hold, so that one
/// group spending its share leaves the rest to the others.
inline constexpr std::size_t kBudgetShareDivisor = 4;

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
