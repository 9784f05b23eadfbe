#pragma once

#include "NetworkRange.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <set>

namespace vexa {

class Connection;

/// Descriptors the server keeps free for everything but connections (its listeners, the event
/// loop, worker threads' files and displays, log files): near the process's limit a connection
/// waiting for its request makes room for a new one (see WaitingRequests::toCloseForRoom).
inline constexpr std::size_t kDescriptorReserve = 64;
/// Open connections from which on a new connection is let in by closing a waiting one: the limit
/// less the reserve, or less a quarter of it when the limit is small.
constexpr std::size_t connectionsBeforeMakingRoom(std::size_t openFileLimit) {
    return openFileLimit - std::min(kDescriptorReserve, openFileLimit / 4);
}
/// With passwords or TLS, connections of one address that may wait for their request at once;
/// one more from that address is closed at once, without an answer.
inline constexpr std::size_t kMaxWaitingPerAddress = 64;
/// A connection waiting no longer than this is not closed to make room while an older one waits
/// anywhere: a client whose request takes a moment (a TLS handshake, a slow link) is not pushed out
/// by a flood of new connections.
inline constexpr std::chrono::milliseconds kYoungConnectionAge{3000};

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
