#pragma once

#include "AddressLogLimiter.h"
#include "NetworkRange.h"

#include <asio/ip/tcp.hpp>
#include <functional>
#include <optional>
#include <string>

namespace vexa {

/// Where the server writes lines about clients; null: nowhere.
using ServerLog = std::function<void(const std::string&)>;

/// The address of a socket's peer in the access rules' form.
NetworkAddress networkAddress(const asio::ip::address& address);

/// Lines about clients, at most one per address and interval, so that a client cannot flood the log.
class AddressLog {
public:
    explicit AddressLog(ServerLog sink) : sink_(std::move(sink)) {}
    void write(const NetworkAddress& client, const std::string& line);

private:
    ServerLog sink_;
    AddressLogLimiter limiter_;
};

/// The first look at an accepted socket: whether its client may talk to the server at all. A
/// refused client is logged (limited per address) and its socket is left for the caller to drop
/// unread. Used on the event thread.
class Admission {
public:
    Admission(AllowList allow, ServerLog log) : allow_(std::move(allow)), refused_(std::move(log)) {}

    /// The client's address when it is let in; nothing when it has gone already or is not allowed.
    std::optional<NetworkAddress> admit(const asio::ip::tcp::socket& socket);

private:
    AllowList allow_;
    AddressLog refused_;
};

} // namespace vexa
