#pragma once

#include "NetworkRange.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

namespace vexa {

/// Slows down password guessing from one address. An address has at most one check in flight at
/// a time, so guesses sent in parallel are checked one after the other, each knowing the results
/// of those before it, and gain nothing over guesses sent in turn. The first few failures cost
/// nothing; after that, the checks of an address are spaced out, the spacing doubling with each
/// further failure up to a ceiling. Failures are kept per user within the address and the
/// spacing follows their sum: a success clears the failures of its own user at that address
/// only. IPv6 clients count by their /64, the block one machine usually has to itself.
class FailureThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr unsigned kFreeFailures = 5;
    static constexpr std::chrono::milliseconds kFirstSpacing{500};
    static constexpr std::chrono::milliseconds kMaxSpacing{8000};
    /// An address without a failure for this long starts afresh.
    static constexpr std::chrono::minutes kForgetAfter{15};
    /// Addresses remembered at once; the one longest without a failure makes room.
    static constexpr std::size_t kCapacity = 4096;
    /// User names remembered per address; failures for further names count for the address alone,
    /// and no success clears them.
    static constexpr std::size_t kUsersPerAddress = 16;

    /// The client an address counts as: itself, or its /64 for IPv6.
    static NetworkAddress clientOf(const NetworkAddress& address);

    /// Starts the check of an attempt from `address` at `now`: how long it waits before the check,
    /// or nothing when a check of that client is already in flight (the attempt has to wait its
    /// turn). The check stays in flight until finished() or abandoned(). Thread-safe.
    std::optional<Clock::duration> begin(const NetworkAddress& address, Clock::time_point now);
    /// The check in flight ended: a failure counts for the user and the address; a success clears
    /// that user's failures at that address.
    void finished(const NetworkAddress& address, std::string_view user, bool valid, Clock::time_point now);
    /// The check in flight ended without a result (the client left while it waited).
    void abandoned(const NetworkAddress& address);

    /// Failures counted for the address at this moment (for tests and logs).
    unsigned failureCount(const NetworkAddress& address) const;
    /// Failures counted for one user at the address.
    unsigned failureCount(const NetworkAddress& address, std::string_view user) const;

private:
    struct Entry {
        std::map<std::string, unsigned, std::less<>> userFailures;
        unsigned otherFailures = 0; ///< for user names beyond kUsersPerAddress
        bool inFlight = false;
        Clock::time_point nextCheck{};
        Clock::time_point lastFailure{};
        unsigned failures() const;
    };
    static Clock::duration spacing(unsigned failures);
    void makeRoom(Clock::time_point now);

    mutable std::mutex mutex_;
    std::map<NetworkAddress, Entry> entries_;
};

} // namespace vexa
