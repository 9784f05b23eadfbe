#include "FailureThrottle.h"

#include <algorithm>

namespace vexa {

NetworkAddress FailureThrottle::key(const NetworkAddress& address) {
    return address.family == NetworkAddress::Family::V6 ? maskAddress(address, 64) : address;
}

FailureThrottle::Clock::duration FailureThrottle::spacing(unsigned failures) const {
    if (failures < kFreeFailures) {
        return Clock::duration::zero();
    }
    const unsigned doublings = std::min(failures - kFreeFailures, 16u);
    const auto grown = kFirstSpacing * (1LL << doublings);
    return std::min<Clock::duration>(grown, kMaxSpacing);
}

std::optional<FailureThrottle::Clock::duration> FailureThrottle::admit(const NetworkAddress& address,
                                                                       Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(key(address));
    if (found == entries_.end()) {
        return Clock::duration::zero();
    }
    Entry& entry = found->second;
    if (now - entry.lastFailure >= kForgetAfter) {
        entries_.erase(found);
        return Clock::duration::zero();
    }
    const Clock::time_point turn = std::max(now, entry.nextCheck);
    if (turn - now > kMaxWait) {
        return std::nullopt;
    }
    entry.nextCheck = turn + spacing(entry.failures);
    return turn - now;
}

void FailureThrottle::failed(const NetworkAddress& address, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    const NetworkAddress k = key(address);
    if (entries_.find(k) == entries_.end() && entries_.size() >= kCapacity) {
        makeRoom(now);
    }
    Entry& entry = entries_[k];
    ++entry.failures;
    entry.lastFailure = now;
    entry.nextCheck = std::max(entry.nextCheck, now + spacing(entry.failures));
}

void FailureThrottle::succeeded(const NetworkAddress& address) {
    const std::lock_guard lock(mutex_);
    entries_.erase(key(address));
}

unsigned FailureThrottle::failureCount(const NetworkAddress& address) const {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(key(address));
    return found == entries_.end() ? 0 : found->second.failures;
}

void FailureThrottle::makeRoom(Clock::time_point now) {
    std::erase_if(entries_,
                  [&](const auto& entry) { return now - entry.second.lastFailure >= kForgetAfter; });
    if (entries_.size() >= kCapacity) {
        const auto oldest =
            std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                return a.second.lastFailure < b.second.lastFailure;
            });
        entries_.erase(oldest);
    }
}

} // namespace vexa
