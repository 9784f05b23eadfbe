#include "ServerEngine.h"

#include "Connection.h"
#include "ServiceError.h"
#include "SocketPlatform.h"
#include "StreamSource.h"
#include "Transport.h"

#include <asio.hpp>
#include <future>
#include <new>

namespace vexa {

ServerEngine::ServerEngine(WorkerFactory factory, std::size_t workerCount, CommandHandler onCommand,
                           std::string software, NetworkOptions options)
    : handler(std::move(onCommand)), serverSoftware(std::move(software)), network(std::move(options)),
      admission(network.allow, network.log),
      // Without a password or TLS, the described server: one address may hold any number of
      // connections.
      waiting_(network.passwords || network.tls ? kMaxWaitingPerAddress : 0), crowded_(network.log),
      pool(workerCount, std::move(factory)) {
    if (network.passwords) {
        authentication = std::make_unique<AuthenticationStep>(network.passwords, io, network.log);
    }
}

ServerEngine::~ServerEngine() { stopServing(); }

void ServerEngine::start(std::uint16_t port) {
    connectionsBeforeMakingRoom_ = connectionsBeforeMakingRoom(openFileLimit());
    listeners.open(network.bindAddresses, port);
    listeners.startAccepting([this](asio::ip::tcp::socket socket) { admit(std::move(socket)); },
                             [this] { return makeRoom(); });
    ioThread_ = std::thread([this] { runEventLoop(); });
}

void ServerEngine::admit(asio::ip::tcp::socket socket) noexcept {
    try {
        const std::optional<NetworkAddress> client = admission.admit(socket);
        if (!client) {
            return; // nothing is read and nothing is kept: the socket closes with this scope
        }
        if (waiting_.full(*client)) {
            crowded_.write(*client, "refused a connection from " + client->text() +
                                        " (too many connections without a request)");
            return;
        }
        // Near the descriptor limit the new client is let in at the cost of the one that has
        // waited longest; ordinary idle clients are held as long as there is room.
        if (openConnections >= connectionsBeforeMakingRoom_) {
            makeRoom();
        }
        std::unique_ptr<Transport> transport =
            network.tls ? network.tls->wrap(std::move(socket)) : makePlainTransport(std::move(socket));
        auto connection = std::make_shared<Connection>(*this, std::move(transport), *client);
        OpenConnection& entry = connections_[connection.get()];
        entry.connection = connection;
        ++openConnections;
        try {
            entry.waiting = waiting_.add(*connection, *client);
        } catch (...) {
            connection->close();
            throw;
        }
        connection->start();
    } catch (...) {
        // No memory for one more connection (or its TLS state): its socket closes with it.
    }
}

void ServerEngine::forget(Connection& connection) {
    const auto found = connections_.find(&connection);
    if (found == connections_.end()) {
        return;
    }
    if (found->second.waiting) {
        waiting_.remove(*found->second.waiting);
    }
    connections_.erase(found);
    --openConnections;
}

void ServerEngine::requestArrived(Connection& connection) {
    const auto found = connections_.find(&connection);
    if (found != connections_.end() && found->second.waiting) {
        waiting_.remove(*found->second.waiting);
        found->second.waiting.reset();
    }
}

bool ServerEngine::makeRoom() noexcept {
    const auto found = connections_.find(waiting_.oldest());
    if (found == connections_.end()) {
        return false; // none waits
    }
    // Closed without an answer, as a request that breaks a limit is.
    const std::shared_ptr<Connection> keptUntilClosed = found->second.connection;
    keptUntilClosed->close();
    return true;
}

HttpResponseInfo ServerEngine::answer(WorkerContext& context, const HttpRequestInfo& request) const {
    HttpResponseInfo response;
    try {
        handler(context, request, response);
    } catch (const std::bad_alloc&) {
        setInternalServerError(response, "メモリが足りません");
    } catch (const ServiceError& failure) {
        if (failure.answer() == ServiceError::Answer::Unavailable) {
            setServiceUnavailable(response, failure.what());
        } else {
            setInternalServerError(response, failure.what());
        }
    } catch (const std::exception& failure) {
        setInternalServerError(response, failure.what());
    }
    return response;
}

void ServerEngine::dispatch(const std::shared_ptr<Connection>& connection, HttpRequestInfo request) {
    if (answersAtOnce && answersAtOnce(request)) {
        WorkerContext noWorker;
        connection->respond(responseBytes(answer(noWorker, request), serverSoftware, request.isHead()));
        return;
    }
    pool.post([this, connection, request = std::move(request)](WorkerContext& worker) {
        if (connection->closed()) {
            return; // the client left while its request waited
        }
        try {
            HttpResponseInfo response = answer(worker, request);
            asio::post(io, [connection, answer = responseBytes(std::move(response), serverSoftware,
                                                               request.isHead())]() mutable {
                connection->respond(std::move(answer));
            });
        } catch (...) {
            // No memory left to put the answer together: the connection closes without one.
            try {
                asio::post(io, [connection] { connection->close(); });
            } catch (...) {
                // Not even for that: the connection closes when its client leaves, or at the stop.
            }
        }
    });
}

void ServerEngine::runEventLoop() noexcept {
    while (true) {
        try {
            io.run();
            return;
        } catch (...) {
            // Every connection catches the failures of its own steps, so what arrives here
            // broke the chain of accepts (asio sets up each new socket before the accept
            // handler runs, and that can run out of memory): listen on after a pause.
            try {
                listeners.acceptAfterPause();
            } catch (...) {
            }
        }
    }
}

void ServerEngine::closeEverything() noexcept {
    listeners.close();
    while (!connections_.empty()) {
        const std::shared_ptr<Connection> connection = connections_.begin()->second.connection;
        forget(*connection);
        connection->close();
    }
}

void ServerEngine::stopServing() {
    // Queued requests are dropped before their connections close, so none starts afterwards.
    pool.close();
    if (ioStopped_ || !ioThread_.joinable()) {
        return;
    }
    std::promise<void> closed;
    asio::post(io, [&] {
        // On the event thread, in one step: no request is routed between the streams' stop and
        // the closing of its connection, so none starts a stream whose sink would outlive the
        // event loop. Streams stop making pictures before their connections close.
        if (network.streams) {
            try {
                network.streams->stop();
            } catch (...) {
            }
        }
        closeEverything();
        closed.set_value();
    });
    closed.get_future().wait();
    io.stop();
    ioThread_.join();
    ioStopped_ = true;
}

} // namespace vexa
