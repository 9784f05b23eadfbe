#include "Listener.h"

#include "ServerOptions.h"
#include "ServiceError.h"
#include "SocketPlatform.h"

#include <asio.hpp>

namespace vexa {
namespace {

using asio::ip::tcp;

/// Pending connections the listening socket queues before they are accepted. Bursts of
/// connections overflow a short queue (dropped SYNs cost clients a second or more each),
/// so the system's maximum (SOMAXCONN) is asked for.
constexpr int kListenQueue = asio::socket_base::max_listen_connections;

std::string endpointText(const tcp::endpoint& endpoint) {
    const std::string address = endpoint.address().to_string();
    return (endpoint.address().is_v6() ? "[" + address + "]" : address) + ":" +
           std::to_string(endpoint.port());
}

// asio's own values, so that each platform's numbers are meant (ENOBUFS or WSAENOBUFS, ENOMEM or
// ERROR_OUTOFMEMORY).
bool outOfMemory(const asio::error_code& error) {
    return error == asio::error::no_buffer_space || error == asio::error::no_memory;
}

} // namespace

void throwSocketError(const asio::error_code& error) {
    if (error == asio::error::address_in_use) {
        throw ServiceError("Could not bind socket. Address and port are already in use.");
    }
    throw ServiceError("Socket Error # " + std::to_string(error.value()) + "\r\n" + socketErrorText(error));
}

void Listeners::open(const std::vector<std::string>& chosenAddresses, std::uint16_t port) {
    const bool chosen = !chosenAddresses.empty();
    const std::vector<std::string> addresses = chosen ? chosenAddresses : std::vector<std::string>{"0.0.0.0"};
    port_ = port;
    for (const std::string& text : addresses) {
        asio::error_code error;
        const asio::ip::address address = asio::ip::make_address(text, error);
        if (error) {
            close();
            throw ServiceError("'" + text + "' is not an address to listen on");
        }
        // Every address listens on the port the first one got, also when the system chose it.
        const tcp::endpoint endpoint(address, port_);
        tcp::acceptor& acceptor = sockets_.emplace_back(io_).acceptor;
        acceptor.open(endpoint.protocol(), error);
        if (!error && address.is_v6()) {
            // "::" means every IPv6 address; IPv4 clients come through an IPv4 address of their own.
            acceptor.set_option(asio::ip::v6_only(true), error);
        }
        if (!error) {
            prepareListeningSocket(acceptor, error);
        }
        if (!error) {
            acceptor.bind(endpoint, error);
        }
        if (!error) {
            acceptor.listen(kListenQueue, error);
        }
        tcp::endpoint bound;
        if (!error) {
            bound = acceptor.local_endpoint(error);
        }
        if (error) {
            close();
            if (!chosen) {
                throwSocketError(error);
            }
            try {
                throwSocketError(error);
            } catch (const ServiceError& failure) {
                throw ServiceError(std::string(failure.what()) + " (" + endpointText(endpoint) + ")");
            }
        }
        port_ = bound.port();
        addresses_.push_back(endpointText(bound));
    }
}

void Listeners::startAccepting(AcceptHandler accepted, RoomMaker makeRoom) {
    accepted_ = std::move(accepted);
    makeRoom_ = std::move(makeRoom);
    for (Socket& socket : sockets_) {
        accept(socket);
    }
}

void Listeners::accept(Socket& socket) {
    socket.acceptor.async_accept([this, &socket](const asio::error_code& error, tcp::socket client) {
        if (error == asio::error::operation_aborted || !socket.acceptor.is_open()) {
            return;
        }
        if (isDescriptorShortage(error)) {
            acceptWhenRoomIsMade(socket);
            return;
        }
        if (outOfMemory(error)) {
            // Keep listening: the pending connections are taken once descriptors are free again.
            acceptLater(socket);
            return;
        }
        if (!error) {
            accepted_(std::move(client));
        }
        accept(socket);
    });
}

void Listeners::acceptWhenRoomIsMade(Socket& socket) {
    // The system reports a full descriptor table on accept even when no client is waiting in
    // the queue: room is made for a client that is there, not for one that might come. (On
    // Windows the accept's socket is made before any client comes, and this wait ends at once
    // with an error: room is made then, one connection for each socket the accepts take.)
    socket.acceptor.async_wait(tcp::acceptor::wait_read, [this, &socket](const asio::error_code& error) {
        if (error == asio::error::operation_aborted || !socket.acceptor.is_open()) {
            return;
        }
        if (makeRoom_()) {
            accept(socket); // a connection waiting for its request has made room
        } else {
            acceptLater(socket);
        }
    });
}

void Listeners::acceptLater(Socket& socket) {
    socket.retryTimer.expires_after(kAcceptRetryDelay);
    socket.retryTimer.async_wait([this, &socket](const asio::error_code& waitError) {
        if (!waitError && socket.acceptor.is_open()) {
            accept(socket);
        }
    });
}

void Listeners::acceptAfterPause() {
    for (Socket& socket : sockets_) {
        asio::error_code ignored;
        socket.acceptor.cancel(ignored);
        acceptLater(socket);
    }
}

void Listeners::close() {
    asio::error_code ignored;
    for (Socket& socket : sockets_) {
        socket.acceptor.close(ignored);
        socket.retryTimer.cancel();
    }
}

} // namespace vexa
