#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vexa {

/// Throws ServiceError with the system's layout of a socket failure: "Could not bind socket.
/// Address and port are already in use." or "Socket Error # n\r\ntext".
[[noreturn]] void throwSocketError(const asio::error_code& error);

/// The listening sockets of one run of the server, all on one port, and their chains of accepts.
/// Used on the event thread once accepting has begun.
class Listeners {
public:
    using AcceptHandler = std::function<void(asio::ip::tcp::socket)>;
    /// Frees a descriptor by closing a connection; false when there is none to close.
    using RoomMaker = std::function<bool()>;

    explicit Listeners(asio::io_context& io) : io_(io) {}

    /// Binds and listens on every address ("0.0.0.0" when none is given), each on the port the
    /// first one got. Throws ServiceError (naming the address when addresses were chosen); no
    /// socket stays open then.
    void open(const std::vector<std::string>& addresses, std::uint16_t port);
    /// Accepts on every socket, handing each new connection to `accepted`. Running out of
    /// descriptors asks `makeRoom` for one and accepts again at once; when it has none to give
    /// (or memory ran out), that socket pauses for kAcceptRetryDelay and its pending clients
    /// wait in its queue.
    void startAccepting(AcceptHandler accepted, RoomMaker makeRoom);
    /// Starts every chain of accepts again after a pause, when a failure has broken them.
    void acceptAfterPause();
    /// Stops listening; nothing is accepted afterwards.
    void close();

    /// The port every socket listens on (the real one when 0 was asked).
    std::uint16_t port() const { return port_; }
    /// "a.b.c.d:port" or "[v6]:port" for each socket.
    const std::vector<std::string>& addresses() const { return addresses_; }

private:
    struct Socket {
        explicit Socket(asio::io_context& io) : acceptor(io), retryTimer(io) {}
        asio::ip::tcp::acceptor acceptor;
        asio::steady_timer retryTimer;
    };

    void accept(Socket& socket);
    void acceptWhenRoomIsMade(Socket& socket);
    void acceptLater(Socket& socket);

    asio::io_context& io_;
    std::deque<Socket> sockets_;
    std::vector<std::string> addresses_;
    std::uint16_t port_ = 0;
    AcceptHandler accepted_;
    RoomMaker makeRoom_;
};

} // namespace vexa
