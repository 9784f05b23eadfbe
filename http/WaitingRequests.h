#pragma once

#include "NetworkRange.h"
#include "ServerOptions.h"

#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <set>

namespace vexa {

class Connection;

/// The connections that have not yet sent a whole request, in the order they were accepted, and
/// how many each address and each address group (an IPv4 address, an IPv6 /48) holds. Knows
/// nothing of sockets. Used on the event thread.
class WaitingRequests {
public:
    using Clock = std::chrono::steady_clock;
    struct Entry;
    using Position = std::list<Entry>::iterator;
    struct Entry {
        Connection* connection;
        NetworkAddress client;
        NetworkAddress group;
        Clock::time_point accepted;
        std::list<Position>::iterator inGroup;
    };

    /// `perAddressLimit` 0: no limit per address.
    explicit WaitingRequests(std::size_t perAddressLimit) : perAddressLimit_(perAddressLimit) {}

    /// Whether the address already holds as many waiting connections as it may.
    bool full(const NetworkAddress& client) const;
    /// Adds a newly accepted connection as the youngest.
    Position add(Connection& connection, const NetworkAddress& client, Clock::time_point now = Clock::now());
    void remove(Position position);
    /// The connection to close when room is needed: the oldest of the address group holding the
    /// most waiting connections, among the groups whose oldest has waited longer than
    /// kYoungConnectionAge; when every one is younger, the oldest of the group holding the most.
    /// Null when none waits.
    Connection* toCloseForRoom(Clock::time_point now = Clock::now()) const;
    std::size_t size() const { return order_.size(); }

private:
    struct Group {
        std::list<Position> members; ///< oldest first
    };

    std::size_t perAddressLimit_;
    std::list<Entry> order_;
    std::map<NetworkAddress, std::size_t> perAddress_;
    std::map<NetworkAddress, Group> groups_;
    std::set<std::pair<std::size_t, NetworkAddress>> bySize_; ///< (members, group) of every group
};

} // namespace vexa
