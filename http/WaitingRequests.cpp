#include "WaitingRequests.h"

namespace vexa {

bool WaitingRequests::full(const NetworkAddress& client) const {
    if (perAddressLimit_ == 0) {
        return false;
    }
    const auto found = perAddress_.find(client);
    return found != perAddress_.end() && found->second >= perAddressLimit_;
}

WaitingRequests::Position WaitingRequests::add(Connection& connection, const NetworkAddress& client) {
    const Position position = order_.insert(order_.end(), Entry{&connection, client});
    try {
        ++perAddress_[client];
    } catch (...) {
        order_.erase(position);
        throw;
    }
    return position;
}

void WaitingRequests::remove(Position position) {
    const auto count = perAddress_.find(position->client);
    if (count != perAddress_.end() && --count->second == 0) {
        perAddress_.erase(count);
    }
    order_.erase(position);
}

} // namespace vexa
