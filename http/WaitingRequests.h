#pragma once

#include "NetworkRange.h"

#include <algorithm>
#include <cstddef>
#include <list>
#include <map>

namespace vexa {

class Connection;

/// Descriptors the server keeps free for everything but connections (its listeners, the event
/// loop, worker threads' files and displays, log files): near the process's limit the
/// connection that has waited longest for its request makes room for a new one.
inline constexpr std::size_t kDescriptorReserve = 64;
/// Open connections from which on a new connection is let in by closing the one that has waited
/// longest: the limit less the reserve, or less a quarter of it when the limit is small.
constexpr std::size_t connectionsBeforeMakingRoom(std::size_t openFileLimit) {
    return openFileLimit - std::min(kDescriptorReserve, openFileLimit / 4);
}
/// With passwords or TLS, connections of one address that may wait for their request at once;
/// one more from that address is closed at once, without an answer.
inline constexpr std::size_t kMaxWaitingPerAddress = 64;

/// The connections that have not yet sent a whole request, in the order they were accepted, and
/// how many each address holds. Knows nothing of sockets. Used on the event thread.
class WaitingRequests {
public:
    struct Entry {
        Connection* connection;
        NetworkAddress client;
    };
    using Position = std::list<Entry>::iterator;

    /// `perAddressLimit` 0: no limit per address.
    explicit WaitingRequests(std::size_t perAddressLimit) : perAddressLimit_(perAddressLimit) {}

    /// Whether the address already holds as many waiting connections as it may.
    bool full(const NetworkAddress& client) const;
    /// Adds a newly accepted connection as the youngest.
    Position add(Connection& connection, const NetworkAddress& client);
    void remove(Position position);
    /// The connection that has waited longest; null when none waits.
    Connection* oldest() const { return order_.empty() ? nullptr : order_.front().connection; }
    std::size_t size() const { return order_.size(); }

private:
    std::size_t perAddressLimit_;
    std::list<Entry> order_;
    std::map<NetworkAddress, std::size_t> perAddress_;
};

} // namespace vexa
