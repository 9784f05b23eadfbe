/*
 * Compares an address's stored time with now under one lock, so concurrent callers cannot both log
 * the same event slot.
 */
#include "AddressLogLimiter.h"

namespace vexa {

bool AddressLogLimiter::shouldLog(const NetworkAddress& address, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    const auto known = lastLogged_.find(address);
    if (known != lastLogged_.end()) {
        // The stored time stays as it is, so a steady stream still logs once per interval.
        if (now - known->second < interval_) {
            return false;
        }
        known->second = now;
        return true;
    }
    if (lastLogged_.size() >= capacity_) {
        std::erase_if(lastLogged_, [&](const auto& entry) { return now - entry.second >= interval_; });
        if (lastLogged_.size() >= capacity_) {
            return false;
        }
    }
    lastLogged_.emplace(address, now);
    return true;
}

} // namespace vexa
