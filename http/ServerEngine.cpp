#include "ServerEngine.h"

#include "AddressGroups.h"
#include "Connection.h"
#include "ServiceError.h"
#include "SocketPlatform.h"
#include "StreamSource.h"
#include "TlsThreads.h"
#include "Transport.h"

#include <algorithm>
#include <asio.hpp>
#include <future>
#include <new>

namespace vexa {

namespace {

ConnectionSettings connectionSettingsOf(const NetworkOptions& network, std::string serverSoftware) {
    ConnectionSettings settings;
    settings.serverSoftware = std::move(serverSoftware);
    settings.tls = network.tls != nullptr;
    if (network.passwords || network.tls) {
        settings.requestTimeLimit = network.requestTimeLimit;
    }
    settings.sendProgressLimit = network.sendProgressLimit;
    settings.streamStallLimit = network.streamStallLimit;
    return settings;
}

} // namespace

ServerEngine::ServerEngine(WorkerFactory factory, std::size_t workerCount, CommandHandler onCommand,
                           QuickRequestFilter answersAtOnce, std::string software, NetworkOptions options)
    : handler_(std::move(onCommand)), answersAtOnce_(std::move(answersAtOnce)), network_(std::move(options)),
      connectionSettings_(connectionSettingsOf(network_, std::move(software))),
      admission_(network_.allow, network_.log),
      // Without a password or TLS, the described server: one address may hold any number of
      // connections.
      waiting_(network_.passwords || network_.tls ? kMaxWaitingPerAddress : 0), crowded_(network_.log),
      memoryRefusals_(network_.log), answerGuess_(kAnswerGuessFloor), pool_(workerCount, std::move(factory)) {
    if (network_.tls) {
        tlsThreads_ = std::make_unique<TlsThreads>();
    }
    if (network_.passwords) {
        authentication_ = std::make_unique<AuthenticationStep>(network_.passwords, io_, network_.log);
    }
}

ServerEngine::~ServerEngine() { stopServing(); }

void ServerEngine::start(std::uint16_t port) {
    connectionsBeforeMakingRoom_ = connectionsBeforeMakingRoom(openFileLimit());
    listeners_.open(network_.bindAddresses, port);
    listeners_.startAccepting([this](asio::ip::tcp::socket socket) { admit(std::move(socket)); },
                              [this] { return makeRoom(); });
    ioThread_ = std::thread([this] { runEventLoop(); });
}

void ServerEngine::admit(asio::ip::tcp::socket socket) noexcept {
    try {
        const std::optional<NetworkAddress> client = admission_.admit(socket);
        if (!client) {
            return; // nothing is read and nothing is kept: the socket closes with this scope
        }
        if (waiting_.full(*client)) {
            crowded_.write(*client, "refused a connection from " + client->text() +
                                        " (too many connections without a request)");
            return;
        }
        // Near the descriptor limit the new client is let in at the cost of a waiting one, of the
        // address group holding the most; ordinary idle clients are held as long as there is room.
        if (openConnections_ >= connectionsBeforeMakingRoom_) {
            makeRoom();
        }
        std::unique_ptr<Transport> transport = network_.tls
                                                   ? network_.tls->wrap(std::move(socket), *tlsThreads_)
                                                   : makePlainTransport(std::move(socket));
        ConnectionOwner& owner = *this;
        auto connection = std::make_shared<Connection>(owner, io_, std::move(transport), *client);
        OpenConnection& entry = connections_[connection.get()];
        entry.connection = connection;
        ++openConnections_;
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

void ServerEngine::closed(Connection& connection) {
    const auto found = connections_.find(&connection);
    if (found == connections_.end()) {
        return;
    }
    if (found->second.waiting) {
        waiting_.remove(*found->second.waiting);
    }
    connections_.erase(found);
    --openConnections_;
}

void ServerEngine::requestArrived(Connection& connection) {
    const auto found = connections_.find(&connection);
    if (found != connections_.end() && found->second.waiting) {
        waiting_.remove(*found->second.waiting);
        found->second.waiting.reset();
    }
}

bool ServerEngine::makeRoom() noexcept {
    const auto found = connections_.find(waiting_.toCloseForRoom());
    if (found == connections_.end()) {
        return false; // none waits
    }
    // Closed without an answer, as a request that breaks a limit is.
    const std::shared_ptr<Connection> keptUntilClosed = found->second.connection;
    keptUntilClosed->close();
    return true;
}

void ServerEngine::whenHandshakeMayBegin(const NetworkAddress& client, std::function<void()> start) {
    handshakes_.enter(widestGroup(client), std::move(start));
}

void ServerEngine::handshakeEnded(const NetworkAddress& client) { handshakes_.leave(widestGroup(client)); }

void ServerEngine::checkCredentials(const std::shared_ptr<Connection>& connection, HttpRequestInfo request) {
    authentication_->check(connection, std::move(request));
}

bool ServerEngine::takeBodyMemory(const NetworkAddress& client, std::size_t bytes) {
    if (requestBodies_.take(widestGroup(client), bytes)) {
        return true;
    }
    memoryRefusals_.write(client, "refused a request body from " + client.text() +
                                      " (the memory for request bodies is spent)");
    return false;
}

void ServerEngine::giveBodyMemory(const NetworkAddress& client, std::size_t bytes) noexcept {
    requestBodies_.give(widestGroup(client), bytes);
}

void ServerEngine::chargeAnswerMemory(const NetworkAddress& client, std::size_t held, std::size_t bytes) {
    answers_.give(widestGroup(client), held);
    answers_.charge(widestGroup(client), bytes);
    if (bytes < held) {
        answerReleased();
    }
}

void ServerEngine::giveAnswerMemory(const NetworkAddress& client, std::size_t bytes) noexcept {
    answers_.give(widestGroup(client), bytes);
    answerReleased();
}

HttpResponseInfo ServerEngine::answer(WorkerContext& context, const HttpRequestInfo& request) const {
    HttpResponseInfo response;
    try {
        handler_(context, request, response);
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

// The way of a request to the service. The connection reads it (HttpRequestReader), the password
// step checks its credentials when passwords are asked (AuthenticationStep, which routes it back
// on the connection), and Connection::route sends a stream request to the stream source and every
// other one here. Here it waits while the answer budget is spent, then goes to the worker pool,
// where the handler runs on a worker thread: the CommandHandler given to the engine, which is
// HttpServer::OnCommandGet (the capture service sets it to ServerCommandGet). The answer is posted
// back to the event thread and written by Connection::respond. Requests that answersAtOnce picks
// skip the pool: the handler runs here, with a context of no worker.
void ServerEngine::dispatch(const std::shared_ptr<Connection>& connection, HttpRequestInfo request) {
    if (answersAtOnce_ && answersAtOnce_(request)) {
        WorkerContext noWorker;
        connection->respond(
            responseBytes(answer(noWorker, request), connectionSettings_.serverSoftware, request.isHead()));
        return;
    }
    if (!waitingForMemory_.empty() || !answers_.hasRoom(widestGroup(connection->client()))) {
        waitingForMemory_.push_back({connection, std::move(request)});
        answerReleased(); // those of groups with room still go on
        return;
    }
    startRequest(connection, std::move(request));
}

void ServerEngine::answerReleased() noexcept {
    if (releasing_) {
        return; // a request started below gave memory back: this loop goes on with it
    }
    releasing_ = true;
    for (auto waiting = waitingForMemory_.begin(); waiting != waitingForMemory_.end();) {
        if (waiting->connection->closed()) {
            waiting = waitingForMemory_.erase(waiting);
        } else if (answers_.hasRoom(widestGroup(waiting->connection->client()))) {
            WaitingForMemory next = std::move(*waiting);
            waiting = waitingForMemory_.erase(waiting);
            try {
                startRequest(next.connection, std::move(next.request));
            } catch (...) {
                // No memory to start it: its connection closes, the others still go on.
                next.connection->close();
            }
        } else {
            ++waiting;
        }
    }
    releasing_ = false;
}

void ServerEngine::startRequest(const std::shared_ptr<Connection>& connection, HttpRequestInfo request) {
    connection->holdAnswerMemory(answerGuess_);
    pool_.post([this, connection, request = std::move(request)](WorkerContext& worker) {
        if (connection->closed()) {
            return; // the client left while its request waited
        }
        try {
            HttpResponseInfo response = answer(worker, request);
            asio::post(io_, [this, connection,
                             answer = responseBytes(std::move(response), connectionSettings_.serverSoftware,
                                                    request.isHead())]() mutable {
                const std::size_t size = answer.body ? std::min(answer.body->size(), kAnswerGuessCeiling) : 0;
                answerGuess_ = std::max({kAnswerGuessFloor, size, answerGuess_ - answerGuess_ / 8});
                connection->respond(std::move(answer));
            });
        } catch (...) {
            // No memory left to put the answer together: the connection closes without one.
            try {
                asio::post(io_, [connection] { connection->close(); });
            } catch (...) {
                // Not even for that: the connection closes when its client leaves, or at the stop.
            }
        }
    });
}

void ServerEngine::runEventLoop() noexcept {
    while (true) {
        try {
            io_.run();
            return;
        } catch (...) {
            // Every connection catches the failures of its own steps, so what arrives here
            // broke the chain of accepts (asio sets up each new socket before the accept
            // handler runs, and that can run out of memory): listen on after a pause.
            try {
                listeners_.acceptAfterPause();
            } catch (...) {
            }
        }
    }
}

void ServerEngine::closeEverything() noexcept {
    listeners_.close();
    waitingForMemory_.clear();
    handshakes_.clear();
    while (!connections_.empty()) {
        const std::shared_ptr<Connection> connection = connections_.begin()->second.connection;
        closed(*connection);
        connection->close();
    }
}

void ServerEngine::stopServing() {
    // Queued requests are dropped before their connections close, so none starts afterwards.
    pool_.close();
    if (ioStopped_ || !ioThread_.joinable()) {
        return;
    }
    std::promise<void> closed;
    asio::post(io_, [&] {
        // On the event thread, in one step: no request is routed between the streams' stop and
        // the closing of its connection, so none starts a stream whose sink would outlive the
        // event loop. Streams stop making pictures before their connections close.
        if (network_.streams) {
            try {
                network_.streams->stop();
            } catch (...) {
            }
        }
        closeEverything();
        closed.set_value();
    });
    closed.get_future().wait();
    io_.stop();
    ioThread_.join();
    ioStopped_ = true;
}

} // namespace vexa
