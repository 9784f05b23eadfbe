#pragma once

// Header only, over asio, so that the Windows tests share it too.
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>

namespace vexa::testing {

/// Listens on a port of all IPv4 addresses that the system picked, so that a start on it fails.
/// Without SO_REUSEADDR: on Windows that option would let a later socket share the port.
class BusyPort {
public:
    BusyPort() : acceptor_(context_, asio::ip::tcp::endpoint(asio::ip::tcp::v4(), 0), false) {}
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::io_context context_;
    asio::ip::tcp::acceptor acceptor_;
};

} // namespace vexa::testing
