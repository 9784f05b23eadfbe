/*
 * Counts failed checks per client and answers how long the next one must wait. A caller follows
 * each begin() that returns a delay with finished() or abandoned(); until then the client's entry
 * is in flight and further begin() calls get nothing. The waiting is left to the caller, as no
 * method here sleeps. One mutex guards the map, and addresses go through clientOf() before a
 * lookup, so that the calls for one client meet at the same entry.
 */
#include "FailureThrottle.h"

#include <algorithm>
#include <string>

namespace vexa {

NetworkAddress FailureThrottle::clientOf(const NetworkAddress& address) {
    return address.family == NetworkAddress::Family::V6 ? maskAddress(address, 64) : address;
}

unsigned FailureThrottle::Entry::failures() const {
    unsigned sum = otherFailures;
    for (const auto& user : userFailures) {
        sum += user.second;
    }
    return sum;
}

FailureThrottle::Clock::duration FailureThrottle::spacing(unsigned failures) {
    if (failures < kFreeFailures) {
        return Clock::duration::zero();
    }
    // Five failures give 500 ms, six 1 s, nine the 8 s ceiling; the limit of 16 keeps the shift in
    // range for large counts.
    const unsigned doublings = std::min(failures - kFreeFailures, 16u);
    const auto grown = kFirstSpacing * (1LL << doublings);
    return std::min<Clock::duration>(grown, kMaxSpacing);
}

std::optional<FailureThrottle::Clock::duration> FailureThrottle::begin(const NetworkAddress& address,
                                                                       Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    const NetworkAddress client = clientOf(address);
    auto found = entries_.find(client);
    if (found == entries_.end()) {
        if (entries_.size() >= kCapacity) {
            // When every entry is in flight nothing is freed, and the map grows past kCapacity for
            // this client.
            makeRoom(now);
        }
        found = entries_.emplace(client, Entry{}).first;
    }
    Entry& entry = found->second;
    // Tested before the forgetting below, which would otherwise reset the flag of a check still
    // running.
    if (entry.inFlight) {
        return std::nullopt;
    }
    if (now - entry.lastFailure >= kForgetAfter) {
        entry = Entry{};
    }
    entry.inFlight = true;
    // A nextCheck already past gives a zero wait, not a negative one.
    return std::max(entry.nextCheck, now) - now;
}

void FailureThrottle::finished(const NetworkAddress& address, std::string_view user, bool valid,
                               Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    const NetworkAddress client = clientOf(address);
    Entry& entry = entries_[client];
    entry.inFlight = false;
    const auto known = entry.userFailures.find(user);
    if (valid) {
        if (known != entry.userFailures.end()) {
            entry.userFailures.erase(known);
        }
        if (entry.failures() == 0) {
            entries_.erase(client);
            return;
        }
    } else if (known != entry.userFailures.end()) {
        ++known->second;
    } else if (entry.userFailures.size() < kUsersPerAddress) {
        entry.userFailures.emplace(std::string(user), 1);
    } else {
        ++entry.otherFailures;
    }
    if (!valid) {
        entry.lastFailure = now;
    }
    // Only a failure moves lastFailure, so a success never lengthens the wait. With 3 failures for
    // one user and 4 for another, the sum of 7 means 2 s; clearing the 4 leaves 3 and no spacing.
    entry.nextCheck = entry.lastFailure + spacing(entry.failures());
}

void FailureThrottle::abandoned(const NetworkAddress& address) {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(clientOf(address));
    if (found == entries_.end()) {
        return;
    }
    found->second.inFlight = false;
    // An entry without failures existed just for this check. Otherwise nextCheck stays as it was,
    // so leaving early does not shorten the spacing.
    if (found->second.failures() == 0) {
        entries_.erase(found);
    }
}

unsigned FailureThrottle::failureCount(const NetworkAddress& address) const {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(clientOf(address));
    return found == entries_.end() ? 0 : found->second.failures();
}

unsigned FailureThrottle::failureCount(const NetworkAddress& address, std::string_view user) const {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(clientOf(address));
    if (found == entries_.end()) {
        return 0;
    }
    const auto known = found->second.userFailures.find(user);
    return known == found->second.userFailures.end() ? 0 : known->second;
}

void FailureThrottle::makeRoom(Clock::time_point now) {
    // Checks in flight keep their entries: their results come back to them.
    std::erase_if(entries_, [&](const auto& entry) {
        return !entry.second.inFlight && now - entry.second.lastFailure >= kForgetAfter;
    });
    if (entries_.size() < kCapacity) {
        return;
    }
    // Still full of recent entries: the one with the oldest failure goes, being the nearest to
    // forgotten anyway.
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!it->second.inFlight &&
            (oldest == entries_.end() || it->second.lastFailure < oldest->second.lastFailure)) {
            oldest = it;
        }
    }
    if (oldest != entries_.end()) {
        entries_.erase(oldest);
    }
}

} // namespace vexa
