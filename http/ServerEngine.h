#pragma once

#include "Admission.h"
#include "AuthenticationStep.h"
#include "HttpServer.h"
#include "Listener.h"
#include "WaitingRequests.h"
#include "WorkerPool.h"

#include <asio/io_context.hpp>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>

namespace vexa {

class Connection;

/// One run of the server, from SetActive(true) to the stop: the event loop and its thread, the
/// listening sockets, the open connections, the steps a request passes and the worker pool.
/// Everything but the pool and the stop runs on the event thread.
class ServerEngine {
public:
    ServerEngine(WorkerFactory factory, std::size_t workerCount, CommandHandler onCommand,
                 std::string software, NetworkOptions options);
    ~ServerEngine();
    ServerEngine(const ServerEngine&) = delete;
    ServerEngine& operator=(const ServerEngine&) = delete;

    /// Listens on the options' addresses and `port` and starts the event thread. Throws
    /// ServiceError (or std::system_error from the system) when it cannot listen.
    void start(std::uint16_t port);
    /// Drops the queued requests, stops the streams and closes the listeners and every
    /// connection on the event thread (so that no request is taken in between), then ends the
    /// event thread. Running handlers go on. Safe to call again.
    void stopServing();

    /// Runs the handler for the request on the worker pool and posts its answer back.
    void dispatch(const std::shared_ptr<Connection>& connection, HttpRequestInfo request);
    /// Leaves the set of open connections (on the connection's close).
    void forget(Connection& connection);
    /// The connection has its whole request: it no longer counts as waiting, and is not closed
    /// to make room.
    void requestArrived(Connection& connection);

    const CommandHandler handler;
    QuickRequestFilter answersAtOnce; ///< set before start()
    const std::string serverSoftware;
    const NetworkOptions network;
    asio::io_context io;
    Listeners listeners{io};
    Admission admission;
    std::unique_ptr<AuthenticationStep> authentication; ///< null: no password asked
    std::atomic<std::size_t> openConnections{0};

private:
    /// Takes an accepted socket: closes it at once when the client is not let in.
    void admit(asio::ip::tcp::socket socket) noexcept;
    /// The event thread's body: runs the event loop until it is stopped, never letting a
    /// failure end the thread.
    void runEventLoop() noexcept;
    /// Closes the connection that has waited longest for its request; false when none waits.
    bool makeRoom() noexcept;
    void closeEverything() noexcept;
    /// The handler's answer, or a 500 with the text of what it threw.
    HttpResponseInfo answer(WorkerContext& context, const HttpRequestInfo& request) const;

    struct OpenConnection {
        std::shared_ptr<Connection> connection;
        std::optional<WaitingRequests::Position> waiting; ///< until its request has arrived
    };

    std::unordered_map<const Connection*, OpenConnection> connections_;
    WaitingRequests waiting_;
    AddressLog crowded_;
    std::size_t connectionsBeforeMakingRoom_ = 0;
    std::thread ioThread_;
    bool ioStopped_ = false;

public:
    // Last, so that its threads end before anything they post to is destroyed.
    WorkerPool pool;
};

} // namespace vexa
