#include "HttpServer.h"

#include "AddressLogLimiter.h"
#include "BasicCredentials.h"
#include "FailureThrottle.h"
#include "HttpRequestReader.h"
#include "PasswordCheck.h"
#include "ServiceError.h"
#include "SocketPlatform.h"
#include "StreamSource.h"
#include "TextCase.h"
#include "Transport.h"

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <cerrno>
#include <deque>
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

/// Pending connections the listening socket queues before they are accepted. Bursts of
/// connections overflow a short queue (dropped SYNs cost clients a second or more each),
/// so the system's maximum (SOMAXCONN) is asked for.
constexpr int kListenQueue = asio::socket_base::max_listen_connections;

[[noreturn]] void throwSocketError(const asio::error_code& error) {
    if (error == asio::error::address_in_use) {
        throw ServiceError("Could not bind socket. Address and port are already in use.");
    }
    throw ServiceError("Socket Error # " + std::to_string(error.value()) + "\r\n" + socketErrorText(error));
}

NetworkAddress networkAddress(const asio::ip::address& address) {
    return address.is_v4() ? NetworkAddress::fromV4(address.to_v4().to_bytes())
                           : NetworkAddress::fromV6(address.to_v6().to_bytes());
}

std::string endpointText(const tcp::endpoint& endpoint) {
    const std::string address = endpoint.address().to_string();
    return (endpoint.address().is_v6() ? "[" + address + "]" : address) + ":" +
           std::to_string(endpoint.port());
}

/// The answer to a request without valid credentials.
HttpResponseInfo unauthorized() {
    HttpResponseInfo response;
    response.ResponseNo = 401;
    response.ResponseText = "Unauthorized";
    response.CustomHeaders.emplace_back("WWW-Authenticate",
                                        std::string("Basic realm=\"") + kAuthRealm + "\", charset=\"UTF-8\"");
    return response;
}

bool outOfDescriptors(const asio::error_code& error) {
    const int value = error.value();
    return error.category() == asio::system_category() &&
           (value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM);
}

} // namespace

struct HttpServer::Engine {
    class Connection;

    /// One listening socket and its wait after running out of descriptors.
    struct Listener {
        explicit Listener(asio::io_context& context) : acceptor(context), retryTimer(context) {}
        tcp::acceptor acceptor;
        asio::steady_timer retryTimer;
    };

    Engine(WorkerFactory factory, std::size_t workerCount, CommandHandler onCommand, std::string software,
           NetworkOptions options)
        : handler(std::move(onCommand)), serverSoftware(std::move(software)), network(std::move(options)),
          pool(workerCount, std::move(factory)) {}

    void listen(std::uint16_t port);
    void accept(Listener& listener);
    /// Accepts again after kAcceptRetryDelay.
    void acceptLater(Listener& listener);
    /// Takes an accepted socket: closes it at once when the client is not let in.
    void admit(tcp::socket socket) noexcept;
    void dispatch(const std::shared_ptr<Connection>& connection, HttpRequestInfo request);
    void log(const NetworkAddress& client, AddressLogLimiter& limiter, const std::string& line);
    /// The event thread's body: runs the event loop until it is stopped, never letting a
    /// failure end the thread.
    void runEventLoop() noexcept;
    void closeEverything();
    /// Closes the listener and every connection on the event thread, then ends that thread.
    void stopEventThread();

    CommandHandler handler;
    std::string serverSoftware;
    NetworkOptions network;
    asio::io_context io;
    std::deque<Listener> listeners;
    std::vector<std::string> listening;
    std::unordered_set<std::shared_ptr<Connection>> connections;
    std::atomic<std::size_t> openConnections{0};
    AddressLogLimiter refusedLog;
    AddressLogLimiter failureLog;
    FailureThrottle throttle;
    std::uint16_t port = 0;
    std::thread ioThread;
    bool ioStopped = false;
    // Last, so that its threads end before anything they post to is destroyed.
    WorkerPool pool;
};

/// One accepted connection: reads one request, checks the password when one is asked, hands the
/// request to the pool (or subscribes it to the live stream), writes the answer, closes. Lives on
/// the event thread; the pool and the stream only post their results back to it, and the pool
/// asks whether it is still open.
///
/// After its request the connection goes on reading and drops what comes: a client that
/// closes its side before the answer is ready has gone, so the connection closes and its
/// queued capture is dropped. After the answer's last byte it shuts down its sending side and
/// reads on for a while before it closes (a lingering close): closing with unread input makes
/// the system reset the connection and throw away the part of the answer not yet sent.
class HttpServer::Engine::Connection : public std::enable_shared_from_this<Connection> {
public:
    using Clock = std::chrono::steady_clock;

    Connection(Engine& engine, std::unique_ptr<Transport> transport, NetworkAddress client)
        : engine_(engine), transport_(std::move(transport)), client_(client), lingerTimer_(engine.io),
          authTimer_(engine.io) {}

    void start() {
        guarded([this] {
            transport_->start([self = shared_from_this()](const asio::error_code& error) {
                self->guarded([&] { error ? self->close() : self->readRequest(); });
            });
        });
    }

    void respond(std::string head, std::optional<std::vector<std::uint8_t>> body) {
        guarded([&] {
            if (closed_) {
                return;
            }
            phase_ = Phase::Answering;
            head_ = std::move(head);
            body_ = std::move(body);
            std::vector<asio::const_buffer> buffers{asio::buffer(head_)};
            if (body_) {
                buffers.push_back(asio::buffer(*body_));
            }
            transport_->write(std::move(buffers), [self = shared_from_this()](const asio::error_code& error) {
                self->guarded([&] { error ? self->close() : self->lingerThenClose(); });
            });
        });
    }

    void close() noexcept {
        closed_ = true;
        try {
            transport_->close();
            lingerTimer_.cancel();
            authTimer_.cancel();
            subscription_.reset();
            pendingPart_.reset();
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
    enum class Phase { Request, Waiting, Streaming, Answering, Lingering };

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
        transport_->readSome(asio::buffer(buffer_),
                             [self = shared_from_this()](const asio::error_code& error, std::size_t length) {
                                 self->guarded([&] { self->onRequestBytes(error, length); });
                             });
    }

    void onRequestBytes(const asio::error_code& error, std::size_t length) {
        if (error == asio::error::operation_aborted || closed_) {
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
            if (!inputEnded_) {
                watchInput();
            }
            if (engine_.network.passwords) {
                authenticate(reader_.takeRequest());
            } else {
                route(reader_.takeRequest());
            }
            break;
        case HttpRequestReader::Result::Close:
            close();
            break;
        }
    }

    /// Reads and drops whatever the client sends after its request, until its side ends.
    void watchInput() {
        transport_->readSome(asio::buffer(buffer_),
                             [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                                 self->guarded([&] { self->onInputAfterRequest(error); });
                             });
    }

    void onInputAfterRequest(const asio::error_code& error) {
        if (error == asio::error::operation_aborted || closed_) {
            return;
        }
        if (!error) {
            lastInput_ = Clock::now();
            watchInput();
            return;
        }
        inputEnded_ = true;
        // While the answer is written the client may still read it; before that (or while it
        // watches a stream) it has gone, and after it there is nothing left to do.
        if (phase_ != Phase::Answering) {
            close();
        }
    }

    void lingerThenClose() {
        transport_->finishSending();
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
                if (error || self->closed_) {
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

    void respond(const HttpResponseInfo& response, bool headOnly) {
        std::optional<std::vector<std::uint8_t>> body = response.ContentStream;
        if (!body && !response.ContentText.empty()) {
            body.emplace(response.ContentText.begin(), response.ContentText.end());
        }
        if (headOnly) {
            body.reset();
        }
        respond(responseHead(response, engine_.serverSoftware), std::move(body));
    }

    void route(HttpRequestInfo request) {
        if (engine_.network.streams && equalsIgnoringCase(request.document, kStreamDocument)) {
            startStream(request);
        } else {
            engine_.dispatch(shared_from_this(), std::move(request));
        }
    }

    /// Basic credentials, checked on a worker thread (the hash is slow by design) after the wait
    /// the failure throttle asks of this client.
    void authenticate(HttpRequestInfo request) {
        std::optional<BasicCredentials> credentials = decodeBasicCredentials(request.authorization);
        if (!credentials) {
            respond(unauthorized(), request.isHead()); // no or unreadable credentials: nothing to check
            return;
        }
        const std::optional<FailureThrottle::Clock::duration> wait =
            engine_.throttle.admit(client_, FailureThrottle::Clock::now());
        if (!wait) {
            engine_.log(client_, engine_.failureLog,
                        "too many wrong passwords from " + client_.text() + "; refusing without a check");
            respond(unauthorized(), request.isHead());
            return;
        }
        authTimer_.expires_after(*wait);
        authTimer_.async_wait([self = shared_from_this(), request = std::move(request),
                               credentials = std::move(*credentials)](const asio::error_code& error) mutable {
            self->guarded([&] {
                if (error || self->closed_) {
                    return;
                }
                self->engine_.pool.post([self, request = std::move(request),
                                         credentials = std::move(credentials)](WorkerContext&) mutable {
                    if (self->closed()) {
                        return;
                    }
                    const bool valid =
                        self->engine_.network.passwords->verify(credentials.user, credentials.password);
                    asio::post(self->engine_.io, [self, valid, request = std::move(request)]() mutable {
                        self->guarded([&] { self->authenticated(valid, std::move(request)); });
                    });
                });
            });
        });
    }

    void authenticated(bool valid, HttpRequestInfo request) {
        if (closed_) {
            return;
        }
        if (valid) {
            engine_.throttle.succeeded(client_);
            route(std::move(request));
            return;
        }
        engine_.throttle.failed(client_, FailureThrottle::Clock::now());
        engine_.log(client_, engine_.failureLog, "wrong user name or password from " + client_.text());
        respond(unauthorized(), request.isHead());
    }

    void startStream(const HttpRequestInfo& request) {
        StreamSource::PartSink sink = [weak = weak_from_this(),
                                       io = &engine_.io](std::shared_ptr<const std::string> part) {
            asio::post(*io, [weak, part = std::move(part)]() mutable {
                if (const auto self = weak.lock()) {
                    self->guarded([&] { self->offerPart(std::move(part)); });
                }
            });
        };
        StreamSource::Start start = engine_.network.streams->subscribe(request, std::move(sink));
        if (start.refusal) {
            respond(*start.refusal, request.isHead());
            return;
        }
        HttpResponseInfo response;
        response.ContentType = start.contentType;
        response.CustomHeaders.emplace_back("Cache-Control", "no-cache, no-store");
        if (request.isHead()) {
            respond(response, true);
            return;
        }
        phase_ = Phase::Streaming;
        subscription_ = std::move(start.subscription);
        head_ = responseHead(response, engine_.serverSoftware);
        writing_ = true;
        transport_->write({asio::buffer(head_)}, [self = shared_from_this()](const asio::error_code& error) {
            self->guarded([&] { self->partWritten(error); });
        });
    }

    /// A new part: sent now, or kept as the one waiting (replacing an older one) while the
    /// previous is still on its way. nullptr ends the stream after what is being sent.
    void offerPart(std::shared_ptr<const std::string> part) {
        if (closed_ || phase_ != Phase::Streaming) {
            return;
        }
        if (!part) {
            streamEnded_ = true;
            subscription_.reset();
            if (!writing_) {
                endStream();
            }
            return;
        }
        if (writing_) {
            pendingPart_ = std::move(part);
            return;
        }
        writePart(std::move(part));
    }

    void writePart(std::shared_ptr<const std::string> part) {
        writing_ = true;
        currentPart_ = std::move(part);
        transport_->write({asio::buffer(*currentPart_)},
                          [self = shared_from_this()](const asio::error_code& error) {
                              self->guarded([&] { self->partWritten(error); });
                          });
    }

    void partWritten(const asio::error_code& error) {
        writing_ = false;
        currentPart_.reset();
        if (error || closed_) {
            close();
        } else if (pendingPart_) {
            writePart(std::move(pendingPart_));
        } else if (streamEnded_) {
            endStream();
        }
    }

    void endStream() {
        phase_ = Phase::Answering;
        lingerThenClose();
    }

    Engine& engine_;
    std::unique_ptr<Transport> transport_;
    NetworkAddress client_;
    asio::steady_timer lingerTimer_;
    asio::steady_timer authTimer_;
    std::array<char, kReadChunkBytes> buffer_{};
    HttpRequestReader reader_;
    Phase phase_ = Phase::Request;
    bool inputEnded_ = false;
    std::atomic<bool> closed_{false};
    Clock::time_point lastInput_;
    Clock::time_point lingerEnd_;
    std::string head_;
    std::optional<std::vector<std::uint8_t>> body_;
    // Streaming: at most the part being written and the newest one waiting.
    std::shared_ptr<void> subscription_;
    std::shared_ptr<const std::string> currentPart_;
    std::shared_ptr<const std::string> pendingPart_;
    bool writing_ = false;
    bool streamEnded_ = false;
};

void HttpServer::Engine::listen(std::uint16_t requestedPort) {
    const bool chosen = !network.bindAddresses.empty();
    const std::vector<std::string> addresses =
        chosen ? network.bindAddresses : std::vector<std::string>{"0.0.0.0"};
    port = requestedPort;
    for (const std::string& text : addresses) {
        asio::error_code error;
        const asio::ip::address address = asio::ip::make_address(text, error);
        if (error) {
            throw ServiceError("'" + text + "' is not an address to listen on");
        }
        // Every address listens on the port the first one got, also when the system chose it.
        const tcp::endpoint endpoint(address, port);
        Listener& listener = listeners.emplace_back(io);
        tcp::acceptor& acceptor = listener.acceptor;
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
            asio::error_code ignored;
            for (Listener& opened : listeners) {
                opened.acceptor.close(ignored);
            }
            listeners.clear();
            if (!chosen) {
                throwSocketError(error);
            }
            try {
                throwSocketError(error);
            } catch (const ServiceError& failure) {
                throw ServiceError(std::string(failure.what()) + " (" + endpointText(endpoint) + ")");
            }
        }
        port = bound.port();
        listening.push_back(endpointText(bound));
    }
}

void HttpServer::Engine::accept(Listener& listener) {
    listener.acceptor.async_accept([this, &listener](const asio::error_code& error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !listener.acceptor.is_open()) {
            return;
        }
        if (outOfDescriptors(error)) {
            // Keep listening: the pending connections are taken once descriptors are free again.
            acceptLater(listener);
            return;
        }
        if (!error) {
            admit(std::move(socket));
        }
        accept(listener);
    });
}

void HttpServer::Engine::acceptLater(Listener& listener) {
    listener.retryTimer.expires_after(kAcceptRetryDelay);
    listener.retryTimer.async_wait([this, &listener](const asio::error_code& waitError) {
        if (!waitError && listener.acceptor.is_open()) {
            accept(listener);
        }
    });
}

void HttpServer::Engine::admit(tcp::socket socket) noexcept {
    try {
        asio::error_code error;
        const tcp::endpoint remote = socket.remote_endpoint(error);
        if (error) {
            return; // gone already; the socket closes with this scope
        }
        const NetworkAddress client = networkAddress(remote.address());
        if (!network.allow.allows(client)) {
            // Nothing is read and nothing is kept: the socket closes with this scope.
            log(client, refusedLog,
                "refused a connection from " + client.text() + " (not an allowed network)");
            return;
        }
        std::unique_ptr<Transport> transport =
            network.tls ? network.tls->wrap(std::move(socket)) : makePlainTransport(std::move(socket));
        auto connection = std::make_shared<Connection>(*this, std::move(transport), client);
        connections.insert(connection);
        ++openConnections;
        connection->start();
    } catch (...) {
        // No memory for one more connection (or its TLS state): its socket closes with it.
    }
}

void HttpServer::Engine::log(const NetworkAddress& client, AddressLogLimiter& limiter,
                             const std::string& line) {
    if (network.log && limiter.shouldLog(client, AddressLogLimiter::Clock::now())) {
        network.log(line);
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
                for (Listener& listener : listeners) {
                    asio::error_code ignored;
                    listener.acceptor.cancel(ignored);
                    acceptLater(listener);
                }
            } catch (...) {
            }
        }
    }
}

void HttpServer::Engine::closeEverything() {
    asio::error_code ignored;
    for (Listener& listener : listeners) {
        listener.acceptor.close(ignored);
        listener.retryTimer.cancel();
    }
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
        if (engine_->network.streams) {
            engine_->network.streams->stop();
        }
        engine_->stopEventThread();
        engine_.reset(); // the pool's destructor waits for running handlers
    }
}

bool HttpServer::Active() const { return engine_ != nullptr; }

std::uint16_t HttpServer::boundPort() const { return engine_ ? engine_->port : 0; }

std::vector<std::string> HttpServer::boundAddresses() const {
    return engine_ ? engine_->listening : std::vector<std::string>{};
}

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
            engine = std::make_unique<Engine>(factory_, workerCount_, OnCommandGet, ServerSoftware, Network);
        } catch (const std::system_error& failure) {
            throwSocketError(failure.code()); // no descriptors for the event loop, no threads, ...
        }
        try {
            engine->listen(static_cast<std::uint16_t>(DefaultPort));
        } catch (const std::system_error& failure) {
            throwSocketError(failure.code()); // no descriptors for the event loop's reactor
        }
        for (Engine::Listener& listener : engine->listeners) {
            engine->accept(listener);
        }
        engine->ioThread = std::thread([running = engine.get()] { running->runEventLoop(); });
        engine_ = std::move(engine);
        return;
    }

    if (!engine_) {
        return;
    }
    // Queued requests are dropped before their connections close, so none starts afterwards;
    // streams stop making pictures before their connections close.
    engine_->pool.close();
    if (engine_->network.streams) {
        engine_->network.streams->stop();
    }
    engine_->stopEventThread();
    if (!engine_->pool.stop(kTerminateWaitTime)) {
        throw ServiceError("Terminate Thread Timeout");
    }
    engine_.reset();
}

} // namespace vexa
