#include "HttpServer.h"

#include "HttpRequestReader.h"
#include "ServiceError.h"

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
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
    /// Accepts again after kAcceptRetryDelay.
    void acceptLater();
    void admit(tcp::socket socket) noexcept;
    void dispatch(const std::shared_ptr<Connection>& connection, HttpRequestInfo request);
    /// The event thread's body: runs the event loop until it is stopped, never letting a
    /// failure end the thread.
    void runEventLoop() noexcept;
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
/// Lives on the event thread; the pool only posts the finished answer back to it and asks
/// whether it is still open.
///
/// After its request the connection goes on reading and drops what comes: a client that
/// closes its side before the answer is ready has gone, so the connection closes and its
/// queued capture is dropped. After the answer's last byte it shuts down its sending side and
/// reads on for a while before it closes (a lingering close): closing with unread input makes
/// the system reset the connection and throw away the part of the answer not yet sent.
class HttpServer::Engine::Connection : public std::enable_shared_from_this<Connection> {
public:
    using Clock = std::chrono::steady_clock;

    Connection(Engine& engine, tcp::socket socket)
        : engine_(engine), socket_(std::move(socket)), lingerTimer_(engine.io) {}

    void start() {
        guarded([this] { readRequest(); });
    }

    void respond(std::string head, std::optional<std::vector<std::uint8_t>> body) {
        guarded([&] {
            if (!socket_.is_open()) {
                return;
            }
            phase_ = Phase::Answering;
            head_ = std::move(head);
            body_ = std::move(body);
            std::array<asio::const_buffer, 2> buffers{asio::buffer(head_), asio::const_buffer()};
            if (body_) {
                buffers[1] = asio::buffer(*body_);
            }
            asio::async_write(socket_, buffers,
                              [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                                  self->guarded([&] { error ? self->close() : self->lingerThenClose(); });
                              });
        });
    }

    void close() noexcept {
        closed_ = true;
        asio::error_code ignored;
        if (socket_.is_open()) {
            socket_.shutdown(tcp::socket::shutdown_both, ignored);
            socket_.close(ignored);
        }
        try {
            lingerTimer_.cancel();
            if (engine_.connections.erase(shared_from_this()) != 0) {
                --engine_.openConnections;
            }
        } catch (...) {
        }
    }

    /// Whether the connection has closed (from any thread): a capture not yet started for it
    /// is not worth making.
    bool closed() const { return closed_; }

private:
    enum class Phase { Request, Waiting, Answering, Lingering };

    /// Runs one step; a failure in it (memory running out included) closes this connection
    /// and nothing else.
    template <typename Step>
    void guarded(Step&& step) noexcept {
        try {
            step();
        } catch (...) {
            close();
        }
    }

    void readRequest() {
        socket_.async_read_some(
            asio::buffer(buffer_),
            [self = shared_from_this()](const asio::error_code& error, std::size_t length) {
                self->guarded([&] { self->onRequestBytes(error, length); });
            });
    }

    void onRequestBytes(const asio::error_code& error, std::size_t length) {
        if (error == asio::error::operation_aborted || !socket_.is_open()) {
            return;
        }
        HttpRequestReader::Result result = HttpRequestReader::Result::Close;
        if (error == asio::error::eof) {
            inputEnded_ = true;
            result = reader_.finishInput();
        } else if (!error) {
            result = reader_.feed(std::string_view(buffer_.data(), length));
        }
        switch (result) {
        case HttpRequestReader::Result::NeedMore:
            readRequest();
            break;
        case HttpRequestReader::Result::Done:
            phase_ = Phase::Waiting;
            engine_.dispatch(shared_from_this(), reader_.takeRequest());
            if (!inputEnded_) {
                watchInput();
            }
            break;
        case HttpRequestReader::Result::Close:
            close();
            break;
        }
    }

    /// Reads and drops whatever the client sends after its request, until its side ends.
    void watchInput() {
        socket_.async_read_some(asio::buffer(buffer_),
                                [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                                    self->guarded([&] { self->onInputAfterRequest(error); });
                                });
    }

    void onInputAfterRequest(const asio::error_code& error) {
        if (error == asio::error::operation_aborted || !socket_.is_open()) {
            return;
        }
        if (!error) {
            lastInput_ = Clock::now();
            watchInput();
            return;
        }
        inputEnded_ = true;
        // While the answer is written the client may still read it; before that it has gone,
        // and after it there is nothing left to do.
        if (phase_ != Phase::Answering) {
            close();
        }
    }

    void lingerThenClose() {
        asio::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        if (inputEnded_) {
            close();
            return;
        }
        phase_ = Phase::Lingering;
        lastInput_ = Clock::now();
        lingerEnd_ = lastInput_ + kLingerMaxTime;
        waitWhileLingering();
    }

    void waitWhileLingering() {
        lingerTimer_.expires_at(std::min(lastInput_ + kLingerQuietTime, lingerEnd_));
        lingerTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
            self->guarded([&] {
                if (error || !self->socket_.is_open()) {
                    return;
                }
                const Clock::time_point now = Clock::now();
                if (now >= self->lingerEnd_ || now >= self->lastInput_ + kLingerQuietTime) {
                    self->close();
                } else {
                    self->waitWhileLingering();
                }
            });
        });
    }

    Engine& engine_;
    tcp::socket socket_;
    asio::steady_timer lingerTimer_;
    std::array<char, kReadChunkBytes> buffer_{};
    HttpRequestReader reader_;
    Phase phase_ = Phase::Request;
    bool inputEnded_ = false;
    std::atomic<bool> closed_{false};
    Clock::time_point lastInput_;
    Clock::time_point lingerEnd_;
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
            acceptLater();
            return;
        }
        if (!error) {
            admit(std::move(socket));
        }
        accept();
    });
}

void HttpServer::Engine::acceptLater() {
    retryTimer.expires_after(kAcceptRetryDelay);
    retryTimer.async_wait([this](const asio::error_code& waitError) {
        if (!waitError && acceptor.is_open()) {
            accept();
        }
    });
}

void HttpServer::Engine::admit(tcp::socket socket) noexcept {
    try {
        auto connection = std::make_shared<Connection>(*this, std::move(socket));
        connections.insert(connection);
        ++openConnections;
        connection->start();
    } catch (...) {
        // No memory for one more connection: its socket closes with it.
    }
}

void HttpServer::Engine::dispatch(const std::shared_ptr<Connection>& connection, HttpRequestInfo request) {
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

void HttpServer::Engine::runEventLoop() noexcept {
    while (true) {
        try {
            io.run();
            return;
        } catch (...) {
            // Every connection catches the failures of its own steps, so what arrives here
            // broke the chain of accepts (asio sets up each new socket before the accept
            // handler runs, and that can run out of memory): listen on after a pause.
            try {
                asio::error_code ignored;
                acceptor.cancel(ignored);
                acceptLater();
            } catch (...) {
            }
        }
    }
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
        engine->ioThread = std::thread([running = engine.get()] { running->runEventLoop(); });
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
