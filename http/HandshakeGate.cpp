#include "HandshakeGate.h"

#include <algorithm>
#include <vector>

namespace vexa {

bool HandshakeGate::mayBegin(Group& group, Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - group.refilled).count();
    group.tokens = std::min<double>(kHandshakeBurstPerGroup, group.tokens + seconds * kHandshakeRatePerGroup);
    group.refilled = now;
    if (group.inFlight >= kHandshakesPerGroup || group.tokens < 1) {
        return false;
    }
    group.tokens -= 1;
    return true;
}

void HandshakeGate::enter(const NetworkAddress& address, Start start) {
    if (++entered_ % kSweepEvery == 0) {
        forgetQuietGroups();
    }
    Group& group = groups_[address];
    group.waiting.push_back(std::move(start));
    runWaiting(address);
}

void HandshakeGate::leave(const NetworkAddress& address) {
    const auto found = groups_.find(address);
    if (found == groups_.end()) {
        return;
    }
    if (found->second.inFlight > 0) {
        --found->second.inFlight;
    }
    runWaiting(address);
}

void HandshakeGate::forgetQuietGroups() {
    const Clock::time_point now = Clock::now();
    for (auto group = groups_.begin(); group != groups_.end();) {
        const bool quiet = group->second.inFlight == 0 && group->second.waiting.empty() &&
                           now - group->second.refilled >= kRefillTime;
        group = quiet ? groups_.erase(group) : std::next(group);
    }
}

void HandshakeGate::clear() {
    groups_.clear();
    timer_.cancel();
}

void HandshakeGate::runWaiting(const NetworkAddress& address) {
    const auto found = groups_.find(address);
    if (found == groups_.end()) {
        return;
    }
    Group& group = found->second;
    while (!group.waiting.empty() && mayBegin(group, Clock::now())) {
        Start start = std::move(group.waiting.front());
        group.waiting.pop_front();
        ++group.inFlight;
        start(); // may leave() at once: the group stays, as inFlight was counted
    }
    if (!group.waiting.empty() && group.inFlight < kHandshakesPerGroup) {
        retryLater(); // only the rate holds it back
    }
}

void HandshakeGate::retryLater() {
    if (timerSet_) {
        return;
    }
    timerSet_ = true;
    timer_.expires_after(std::chrono::milliseconds(1000 / kHandshakeRatePerGroup));
    timer_.async_wait([this](const asio::error_code& error) {
        timerSet_ = false;
        if (error) {
            return;
        }
        std::vector<NetworkAddress> held;
        for (const auto& [address, group] : groups_) {
            if (!group.waiting.empty() && group.inFlight < kHandshakesPerGroup) {
                held.push_back(address);
            }
        }
        for (const NetworkAddress& address : held) {
            runWaiting(address);
        }
    });
}

} // namespace vexa
