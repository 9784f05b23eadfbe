#pragma once

#include "HttpRequest.h"
#include "NetworkRange.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vexa {

class Connection;
class StreamSource;

/// What every connection of one run of the server is set up with.
struct ConnectionSettings {
    std::string serverSoftware;
    bool tls = false; ///< the transport starts with a TLS handshake, when the owner lets it begin
    /// With passwords or TLS: how long the request may take to arrive whole.
    std::optional<std::chrono::milliseconds> requestTimeLimit;
    std::chrono::milliseconds sendProgressLimit{};
    std::chrono::milliseconds streamStallLimit{};
};

/// What a connection needs of the server it belongs to, and all it knows of it: the admission of
/// its steps (the handshake's turn, the waiting requests, the set of open connections), the
/// password check, the memory budgets, the service and the stream source. The server's engine is
/// the owner; everything here is called on the event thread.
class ConnectionOwner {
public:
    virtual const ConnectionSettings& connectionSettings() const = 0;

    /// Runs `start` (which begins the TLS handshake) once the address group of `client` may begin
    /// one. Every start run is answered by one handshakeEnded().
    virtual void whenHandshakeMayBegin(const NetworkAddress& client, std::function<void()> start) = 0;
    virtual void handshakeEnded(const NetworkAddress& client) = 0;
    /// The connection has its whole request: it no longer counts as waiting, and is not closed
    /// to make room.
    virtual void requestArrived(Connection& connection) = 0;
    /// The connection has closed: it leaves the set of open connections.
    virtual void closed(Connection& connection) = 0;

    /// Whether requests pass the password step.
    virtual bool asksPasswords() const = 0;
    /// The password step: it routes the request (or its head) on its connection, or answers it.
    virtual void checkCredentials(const std::shared_ptr<Connection>& connection, HttpRequestInfo request) = 0;

    /// Takes `bytes` of the request body budget for the client; false (and a log line) when it is
    /// spent.
    virtual bool takeBodyMemory(const NetworkAddress& client, std::size_t bytes) = 0;
    virtual void giveBodyMemory(const NetworkAddress& client, std::size_t bytes) noexcept = 0;
    /// Counts `bytes` of the answer budget for the client in place of the `held` it counted before.
    virtual void chargeAnswerMemory(const NetworkAddress& client, std::size_t held, std::size_t bytes) = 0;
    /// Gives back answer memory of the client; requests waiting for it go on.
    virtual void giveAnswerMemory(const NetworkAddress& client, std::size_t bytes) noexcept = 0;

    /// Has the service answer the request (see ServerEngine::dispatch); the answer comes back
    /// through Connection::respond.
    virtual void dispatch(const std::shared_ptr<Connection>& connection, HttpRequestInfo request) = 0;
    /// The source of /stream; null when the server has no streams.
    virtual StreamSource* streams() = 0;

protected:
    ~ConnectionOwner() = default;
};

} // namespace vexa
