#include "ServerEngine.h"

#include "Connection.h"
#include "StreamSource.h"
#include "Transport.h"

#include <asio.hpp>
#include <future>
#include <new>

namespace vexa {

ServerEngine::ServerEngine(WorkerFactory factory, std::size_t workerCount, CommandHandler onCommand,
                           std::string software, NetworkOptions options)
    : handler(std::move(onCommand)), serverSoftware(std::move(software)), network(std::move(options)),
      admission(network.allow, network.log), pool(workerCount, std::move(factory)) {
    if (network.passwords) {
        authentication = std::make_unique<AuthenticationStep>(network.passwords, io, network.log);
    }
}

ServerEngine::~ServerEngine() { stopServing(); }

void ServerEngine::start(std::uint16_t port) {
    listeners.open(network.bindAddresses, port);
    listeners.startAccepting([this](asio::ip::tcp::socket socket) { admit(std::move(socket)); });
    ioThread_ = std::thread([this] { runEventLoop(); });
}

void ServerEngine::admit(asio::ip::tcp::socket socket) noexcept {
    try {
        const std::optional<NetworkAddress> client = admission.admit(socket);
        if (!client) {
            return; // nothing is read and nothing is kept: the socket closes with this scope
        }
        std::unique_ptr<Transport> transport =
            network.tls ? network.tls->wrap(std::move(socket)) : makePlainTransport(std::move(socket));
        auto connection = std::make_shared<Connection>(*this, std::move(transport), *client);
        connections_.emplace(connection.get(), connection);
        ++openConnections;
        connection->start();
    } catch (...) {
        // No memory for one more connection (or its TLS state): its socket closes with it.
    }
}

void ServerEngine::forget(Connection& connection) {
    if (connections_.erase(&connection) != 0) {
        --openConnections;
    }
}

void ServerEngine::dispatch(const std::shared_ptr<Connection>& connection, HttpRequestInfo request) {
    pool.post([this, connection, request = std::move(request)](WorkerContext& worker) {
        if (connection->closed()) {
            return; // the client left while its request waited
        }
        try {
            HttpResponseInfo response;
            try {
                handler(worker, request, response);
            } catch (const std::bad_alloc&) {
                setInternalServerError(response, "メモリが足りません");
            } catch (const std::exception& failure) {
                setInternalServerError(response, failure.what());
            }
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
        const std::shared_ptr<Connection> connection = std::move(connections_.begin()->second);
        connections_.erase(connections_.begin());
        --openConnections;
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
