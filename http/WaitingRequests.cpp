/*
 * Keeps the waiting connections in one list by age and indexes them by address, by address group
 * and by group size, so that a crowded group is found from the end of a sorted set. Adding and
 * removing must keep these containers in step; the caller holds the returned position and gives it
 * back once to remove the entry.
 */
#include "WaitingRequests.h"

#include "AddressGroups.h"

namespace vexa {

bool WaitingRequests::full(const NetworkAddress& client) const {
    if (perAddressLimit_ == 0) {
        return false;
    }
    const auto found = perAddress_.find(client);
    return found != perAddress_.end() && found->second >= perAddressLimit_;
}

WaitingRequests::Position WaitingRequests::add(Connection& connection, const NetworkAddress& client,
                                               Clock::time_point now) {
    const NetworkAddress group = widestGroup(client);
    const Position position = order_.insert(order_.end(), Entry{&connection, client, group, now, {}});
    Group* inGroup = nullptr;
    try {
        inGroup = &groups_[group];
        position->inGroup = inGroup->members.insert(inGroup->members.end(), position);
        try {
            ++perAddress_[client];
            const std::size_t size = inGroup->members.size();
            // The new pair goes in before the old one leaves, so a failed allocation still finds
            // the group listed under its former size. For a group's first member the erase of size
            // 0 matches nothing.
            bySize_.insert({size, group});
            bySize_.erase({size - 1, group});
        } catch (...) {
            inGroup->members.erase(position->inGroup);
            throw;
        }
    } catch (...) {
        if (inGroup != nullptr && inGroup->members.empty()) {
            groups_.erase(group);
        }
        order_.erase(position);
        throw;
    }
    return position;
}

// The position is invalid afterwards. The entry itself is erased last, because its addresses are
// the keys for the other containers.
void WaitingRequests::remove(Position position) {
    const auto count = perAddress_.find(position->client);
    if (count != perAddress_.end() && --count->second == 0) {
        perAddress_.erase(count);
    }
    const auto group = groups_.find(position->group);
    if (group != groups_.end()) {
        const std::size_t size = group->second.members.size();
        group->second.members.erase(position->inGroup);
        bySize_.erase({size, position->group});
        if (size > 1) {
            bySize_.insert({size - 1, position->group}); // one node freed just before: no allocation fails
        } else {
            groups_.erase(group);
        }
    }
    order_.erase(position);
}

Connection* WaitingRequests::toCloseForRoom(Clock::time_point now) const {
    if (order_.empty()) {
        return nullptr;
    }
    // The front is the oldest entry, provided add() was given times that never go back; if it is
    // young, all are.
    const bool oldOnesWait = now - order_.front().accepted > kYoungConnectionAge;
    for (auto size = bySize_.rbegin(); size != bySize_.rend(); ++size) {
        const Group& group = groups_.at(size->second);
        const Entry& oldest = *group.members.front();
        // With groups of 5 and 3 where only the 3 include an old connection, the 5 are passed
        // over.
        if (!oldOnesWait || now - oldest.accepted > kYoungConnectionAge) {
            return oldest.connection;
        }
    }
    return order_.front().connection;
}

} // namespace vexa
