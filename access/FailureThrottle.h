#pragma once

#include "NetworkRange.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>

namespace vexa {

/// Slows down password guessing from one address. The first few failures cost nothing; after
/// that, the checks of an address are spaced out, the spacing doubling with each further failure
/// up to a ceiling. An attempt that would have to wait longer than kMaxWait is refused unchecked,
/// so guesses sent in parallel gain nothing and waiting connections stay few. IPv6 clients count
/// by their /64, the block one machine usually has to itself. A success forgets the address.
class FailureThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr unsigned kFreeFailures = 5;
    static constexpr std::chrono::milliseconds kFirstSpacing{500};
    static constexpr std::chrono::milliseconds kMaxSpacing{8000};
    static constexpr std::chrono::milliseconds kMaxWait{10000};
    /// An address without a failure for this long starts afresh.
    static constexpr std::chrono::minutes kForgetAfter{15};
    /// Addresses remembered at once; the one longest without a failure makes room.
    static constexpr std::size_t kCapacity = 4096;

    /// How long the attempt of `address` starting at `now` waits before it is checked; nothing when
    /// it is refused without a check. Reserves the attempt's turn. Thread-safe.
    std::optional<Clock::duration> admit(const NetworkAddress& address, Clock::time_point now);
    /// The check failed.
    void failed(const NetworkAddress& address, Clock::time_point now);
    /// The check succeeded: the address starts afresh.
    void succeeded(const NetworkAddress& address);

    /// Failures counted for the address at this moment (for tests and logs).
    unsigned failureCount(const NetworkAddress& address) const;

private:
    struct Entry {
        unsigned failures = 0;
        Clock::time_point nextCheck{};
        Clock::time_point lastFailure{};
    };
    static NetworkAddress key(const NetworkAddress& address);
    Clock::duration spacing(unsigned failures) const;
    void makeRoom(Clock::time_point now);

    mutable std::mutex mutex_;
    std::map<NetworkAddress, Entry> entries_;
};

} // namespace vexa
