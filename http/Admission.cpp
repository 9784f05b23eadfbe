#include "Admission.h"

namespace vexa {

NetworkAddress networkAddress(const asio::ip::address& address) {
    return address.is_v4() ? NetworkAddress::fromV4(address.to_v4().to_bytes())
                           : NetworkAddress::fromV6(address.to_v6().to_bytes());
}

void AddressLog::write(const NetworkAddress& client, const std::string& line) {
    if (sink_ && limiter_.shouldLog(client, AddressLogLimiter::Clock::now())) {
        sink_(line);
    }
}

std::optional<NetworkAddress> Admission::admit(const asio::ip::tcp::socket& socket) {
    asio::error_code error;
    const asio::ip::tcp::endpoint remote = socket.remote_endpoint(error);
    if (error) {
        return std::nullopt; // gone already
    }
    const NetworkAddress client = networkAddress(remote.address());
    if (!allow_.allows(client)) {
        refused_.write(client, "refused a connection from " + client.text() + " (not an allowed network)");
        return std::nullopt;
    }
    return client;
}

} // namespace vexa
