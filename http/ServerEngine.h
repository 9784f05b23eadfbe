#pragma once

#include "Admission.h"
#include "AuthenticationStep.h"
#include "CommandHandler.h"
#include "ConnectionOwner.h"
#include "HandshakeGate.h"
#include "Listener.h"
#include "MemoryBudget.h"
#include "ServerOptions.h"
#include "WaitingRequests.h"
#include "WorkerPool.h"

#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vexa {

class Connection;
class TlsThreads;

/// One run of the server, from SetActive(true) to the stop: the event loop and its thread, the
/// listening sockets, the open connections, the steps a request passes and the worker pool.
/// Everything but the pool and the stop runs on the event thread. Its connections see it only as
/// their ConnectionOwner.
class ServerEngine final : private ConnectionOwner {
public:
    ServerEngine(WorkerFactory factory, std::size_t workerCount, CommandHandler onCommand,
                 QuickRequestFilter answersAtOnce, std::string software, NetworkOptions options);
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
    /// After stopServing(): waits up to `timeout` for the running handlers; true when every worker
    /// thread has ended (false: call again).
    bool waitForWorkers(std::chrono::milliseconds timeout) { return pool_.stop(timeout); }

    /// The port every listening socket has (the real one when 0 was asked).
    std::uint16_t port() const { return listeners_.port(); }
    /// "a.b.c.d:port" or "[v6]:port" for each listening socket.
    const std::vector<std::string>& addresses() const { return listeners_.addresses(); }
    /// Connections open at this moment (from any thread).
    std::size_t connectionCount() const { return openConnections_.load(); }

private:
    // What its connections ask of the server (see ConnectionOwner).
    const ConnectionSettings& connectionSettings() const override { return connectionSettings_; }
    void whenHandshakeMayBegin(const NetworkAddress& client, std::function<void()> start) override;
    void handshakeEnded(const NetworkAddress& client) override;
    void requestArrived(Connection& connection) override;
    void closed(Connection& connection) override;
    bool asksPasswords() const override { return authentication_ != nullptr; }
    void checkCredentials(const std::shared_ptr<Connection>& connection, HttpRequestInfo request) override;
    bool takeBodyMemory(const NetworkAddress& client, std::size_t bytes) override;
    void giveBodyMemory(const NetworkAddress& client, std::size_t bytes) noexcept override;
    void chargeAnswerMemory(const NetworkAddress& client, std::size_t held, std::size_t bytes) override;
    void giveAnswerMemory(const NetworkAddress& client, std::size_t bytes) noexcept override;
    void dispatch(const std::shared_ptr<Connection>& connection, HttpRequestInfo request) override;
    StreamSource* streams() override { return network_.streams.get(); }

    /// Takes an accepted socket: closes it at once when the client is not let in.
    void admit(asio::ip::tcp::socket socket) noexcept;
    /// The event thread's body: runs the event loop until it is stopped, never letting a
    /// failure end the thread.
    void runEventLoop() noexcept;
    /// Closes a connection waiting for its request (WaitingRequests::toCloseForRoom); false when
    /// none waits.
    bool makeRoom() noexcept;
    void closeEverything() noexcept;
    /// Answer memory was given back: requests waiting for it go on, oldest first. One whose start
    /// fails (memory ran out) has its connection closed.
    void answerReleased() noexcept;
    /// The handler's answer, or a 500 with the text of what it threw.
    HttpResponseInfo answer(WorkerContext& context, const HttpRequestInfo& request) const;
    /// Hands the request to the worker pool, counting a guess of its answer's size.
    void startRequest(const std::shared_ptr<Connection>& connection, HttpRequestInfo request);

    struct WaitingForMemory {
        std::shared_ptr<Connection> connection;
        HttpRequestInfo request;
    };

    struct OpenConnection {
        std::shared_ptr<Connection> connection;
        std::optional<WaitingRequests::Position> waiting; ///< until its request has arrived
    };

    const CommandHandler handler_;
    const QuickRequestFilter answersAtOnce_;
    const NetworkOptions network_;
    const ConnectionSettings connectionSettings_;
    asio::io_context io_;
    Listeners listeners_{io_};
    Admission admission_;
    std::unique_ptr<AuthenticationStep> authentication_; ///< null: no password asked
    std::atomic<std::size_t> openConnections_{0};
    MemoryBudget requestBodies_{kRequestBodyBudget};
    MemoryBudget answers_{kAnswerBudget};
    HandshakeGate handshakes_{io_};
    /// TLS's own threads (with TLS only). After the event loop, so that they end first: their
    /// queued work may hold connections, which use the event loop's timers.
    std::unique_ptr<TlsThreads> tlsThreads_;
    std::unordered_map<const Connection*, OpenConnection> connections_;
    WaitingRequests waiting_;
    AddressLog crowded_;
    AddressLog memoryRefusals_;
    std::deque<WaitingForMemory> waitingForMemory_;
    /// The guess a request counts of the answer budget while it is made (see kAnswerGuessFloor).
    std::size_t answerGuess_;
    bool releasing_ = false; ///< answerReleased() runs
    std::size_t connectionsBeforeMakingRoom_ = 0;
    std::thread ioThread_;
    bool ioStopped_ = false;
    // Last, so that its threads end before anything they post to is destroyed.
    WorkerPool pool_;
};

} // namespace vexa
