#pragma once

#include "NetworkRange.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>

namespace vexa {

/// Decides which events of an address get a log line: the first, then at most one per interval.
/// Remembers a bounded number of addresses, so a flood from many addresses cannot grow it.
class AddressLogLimiter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kDefaultInterval{60};
    /// Addresses remembered at once; when every one of them was logged within the interval, a new
    /// address is not logged (the log would otherwise be the flood itself).
    static constexpr std::size_t kDefaultCapacity = 1024;

    explicit AddressLogLimiter(Clock::duration interval = kDefaultInterval,
                               std::size_t capacity = kDefaultCapacity)
        : interval_(interval), capacity_(capacity) {}

    /// True when an event of `address` at `now` is to be logged. Thread-safe.
    bool shouldLog(const NetworkAddress& address, Clock::time_point now);

private:
    Clock::duration interval_;
    std::size_t capacity_;
    std::mutex mutex_;
    std::map<NetworkAddress, Clock::time_point> lastLogged_;
};

} // namespace vexa
