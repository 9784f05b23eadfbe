#include "HttpServer.h"

#include "HttpRequestReader.h"
#include "ServiceError.h"

#include <array>
#include <asio.hpp>
#include <cerrno>
#include <future>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace vexa {
namespace {

using asio::ip::tcp;

/// After running out of descriptors the listener waits this long before accepting again.
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};
constexpr std::size_t kReadChunkBytes = 4096;
constexpr long long kHighestPort = 65535;

[[noreturn]] void throwSocketError(const asio::error_code& error) {
    if (error == asio::error::address_in_use) {
        throw ServiceError("Could not bind socket. Address and port are already in use.");
    }
    throw ServiceError("Socket Error # " + std::to_string(error.value()) + "\r\n" + error.message());
}

bool outOfDescriptors(const asio::error_code& error) {
    const int value = error.value();
    return error.category() == asio::system_category() &&
           (value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM);
}

} // namespace

struct HttpServer::Engine {
    class Connection;

    Engine(WorkerFactory factory, std::size_t workerCount, CommandHandler onCommand, std::string software)
        : handler(std::move(onCommand)), serverSoftware(std::move(software)), acceptor(io), retryTimer(io),
          pool(workerCount, std::move(factory)) {}

    void listen(std::uint16_t port);
    void accept();
    void dispatch(const std::shared_ptr<Connection>& connection, HttpRequestInfo request);
    void closeEverything();
    /// Closes the listener and every connection on the event thread, then ends that thread.
    void stopEventThread();

    CommandHandler handler;
    std::string serverSoftware;
    asio::io_context io;
    tcp::acceptor acceptor;
    asio::steady_timer retryTimer;
    std::unordered_set<std::shared_ptr<Connection>> connections;
    std::atomic<std::size_t> openConnections{0};
    std::uint16_t port = 0;
    std::thread ioThread;
    bool ioStopped = false;
    // Last, so that its threads end before anything they post to is destroyed.
    WorkerPool pool;
};

/// One accepted connection: reads one request, hands it to the pool, writes the answer, closes.
/// Lives on the event thread; the pool only posts the finished answer back to it.
class HttpServer::Engine::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Engine& engine, tcp::socket socket) : engine_(engine), socket_(std::move(socket)) {}

    void start() { read(); }

    void respond(std::string head, std::optional<std::vector<std::uint8_t>> body) {
        if (!socket_.is_open()) {
            return;
        }
        head_ = std::move(head);
        body_ = std::move(body);
        std::array<asio::const_buffer, 2> buffers{asio::buffer(head_), asio::const_buffer()};
        if (body_) {
            buffers[1] = asio::buffer(*body_);
        }
        asio::async_write(
            socket_, buffers,
            [self = shared_from_this()](const asio::error_code&, std::size_t) { self->close(); });
    }

    void close() {
        if (socket_.is_open()) {
            asio::error_code ignored;
            socket_.shutdown(tcp::socket::shutdown_both, ignored);
            socket_.close(ignored);
        }
        if (engine_.connections.erase(shared_from_this()) != 0) {
            --engine_.openConnections;
        }
    }

private:
    void read() {
        socket_.async_read_some(
            asio::buffer(buffer_),
            [self = shared_from_this()](const asio::error_code& error, std::size_t length) {
                self->onRead(error, length);
            });
    }

    void onRead(const asio::error_code& error, std::size_t length) {
        HttpRequestReader::Result result = HttpRequestReader::Result::Close;
        if (error == asio::error::eof) {
            result = reader_.finishInput();
        } else if (!error) {
            result = reader_.feed(std::string_view(buffer_.data(), length));
        } else if (error == asio::error::operation_aborted) {
            return;
        }
        switch (result) {
        case HttpRequestReader::Result::NeedMore:
            read();
            break;
        case HttpRequestReader::Result::Done:
            engine_.dispatch(shared_from_this(), reader_.request());
            break;
        case HttpRequestReader::Result::Close:
            close();
            break;
        }
    }

    Engine& engine_;
    tcp::socket socket_;
    std::array<char, kReadChunkBytes> buffer_{};
    HttpRequestReader reader_;
    std::string head_;
    std::optional<std::vector<std::uint8_t>> body_;
};

void HttpServer::Engine::listen(std::uint16_t requestedPort) {
    asio::error_code error;
    const tcp::endpoint endpoint(asio::ip::address_v4::any(), requestedPort);
    acceptor.open(endpoint.protocol(), error);
    if (!error) {
        // Allows binding over connections in TIME_WAIT only; a listening port still refuses.
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error) {
        acceptor.bind(endpoint, error);
    }
    if (!error) {
        acceptor.listen(kListenQueue, error);
    }
    if (!error) {
        port = acceptor.local_endpoint(error).port();
    }
    if (error) {
        asio::error_code ignored;
        acceptor.close(ignored);
        throwSocketError(error);
    }
}

void HttpServer::Engine::accept() {
    acceptor.async_accept([this](const asio::error_code& error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor.is_open()) {
            return;
        }
        if (outOfDescriptors(error)) {
            // Keep listening: the pending connections are taken once descriptors are free again.
            retryTimer.expires_after(kAcceptRetryDelay);
            retryTimer.async_wait([this](const asio::error_code& waitError) {
                if (!waitError) {
                    accept();
                }
            });
            return;
        }
        if (!error) {
            auto connection = std::make_shared<Connection>(*this, std::move(socket));
            connections.insert(connection);
            ++openConnections;
            connection->start();
        }
        accept();
    });
}

void HttpServer::Engine::dispatch(const std::shared_ptr<Connection>& connection, HttpRequestInfo request) {
    pool.post([this, connection, request = std::move(request)](WorkerContext& worker) {
        HttpResponseInfo response;
        try {
            handler(worker, request, response);
        } catch (const std::bad_alloc&) {
            setInternalServerError(response, "メモリが足りません");
        } catch (const std::exception& failure) {
            setInternalServerError(response, failure.what());
        }
        std::string head = responseHead(response, serverSoftware);
        std::optional<std::vector<std::uint8_t>> body = std::move(response.ContentStream);
        if (!body && !response.ContentText.empty()) {
            body.emplace(response.ContentText.begin(), response.ContentText.end());
        }
        if (request.isHead()) {
            body.reset();
        }
        asio::post(io, [connection, head = std::move(head), body = std::move(body)]() mutable {
            connection->respond(std::move(head), std::move(body));
        });
    });
}

void HttpServer::Engine::closeEverything() {
    asio::error_code ignored;
    acceptor.close(ignored);
    retryTimer.cancel();
    // close() erases from the set, so walk a copy.
    const auto open = connections;
    for (const auto& connection : open) {
        connection->close();
    }
}

void HttpServer::Engine::stopEventThread() {
    if (ioStopped) {
        return;
    }
    std::promise<void> closed;
    asio::post(io, [&] {
        closeEverything();
        closed.set_value();
    });
    closed.get_future().wait();
    io.stop();
    ioThread.join();
    ioStopped = true;
}

HttpServer::HttpServer(WorkerFactory factory, std::size_t workerCount)
    : factory_(std::move(factory)), workerCount_(workerCount == 0 ? 1 : workerCount) {}

HttpServer::~HttpServer() {
    if (engine_) {
        engine_->pool.close();
        engine_->stopEventThread();
        engine_.reset(); // the pool's destructor waits for running handlers
    }
}

bool HttpServer::Active() const { return engine_ != nullptr; }

std::uint16_t HttpServer::boundPort() const { return engine_ ? engine_->port : 0; }

std::size_t HttpServer::connectionCount() const { return engine_ ? engine_->openConnections.load() : 0; }

void HttpServer::SetActive(bool active) {
    if (active) {
        if (engine_) {
            return;
        }
        if (DefaultPort < 0 || DefaultPort > kHighestPort) {
            throw ServiceError("Port " + std::to_string(DefaultPort) + " is outside 0..65535");
        }
        std::unique_ptr<Engine> engine;
        try {
            engine = std::make_unique<Engine>(factory_, workerCount_, OnCommandGet, ServerSoftware);
        } catch (const std::system_error& failure) {
            throwSocketError(failure.code()); // no descriptors for the event loop, no threads, ...
        }
        engine->listen(static_cast<std::uint16_t>(DefaultPort));
        engine->accept();
        engine->ioThread = std::thread([io = &engine->io] { io->run(); });
        engine_ = std::move(engine);
        return;
    }

    if (!engine_) {
        return;
    }
    // Queued requests are dropped before their connections close, so none starts afterwards.
    engine_->pool.close();
    engine_->stopEventThread();
    if (!engine_->pool.stop(kTerminateWaitTime)) {
        throw ServiceError("Terminate Thread Timeout");
    }
    engine_.reset();
}

} // namespace vexa
