#pragma once

#include "HttpRequest.h"
#include "HttpResponse.h"
#include "NetworkRange.h"
#include "WorkerPool.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexa {

class PasswordCheck;
class ServerEngine;
class StreamSource;
class TlsContext;

/// How long deactivation waits for requests that are being answered.
inline constexpr std::chrono::milliseconds kTerminateWaitTime{5000};

/// The handler of every accepted request, run on a worker thread with that thread's context.
using CommandHandler = std::function<void(WorkerContext&, const HttpRequestInfo&, HttpResponseInfo&)>;
/// Picks the requests the handler answers at once, without waiting for a worker.
using QuickRequestFilter = std::function<bool(const HttpRequestInfo&)>;

/// The realm of the password question.
inline constexpr const char* kAuthRealm = "Vexa";
/// The document answered with a live stream when a stream source is set.
inline constexpr const char* kStreamDocument = "/stream";
/// How long a stream viewer may leave a part untaken before its connection is closed, so that
/// viewers who read nothing cannot hold the stream's places.
inline constexpr std::chrono::milliseconds kStreamStallLimit{30000};

/// With passwords or TLS, a request (its body included) must have arrived whole this long after
/// the connection was accepted, or its connection is closed; the time its credentials wait for
/// their check does not count. Without either, a connection may wait as long as there is room.
inline constexpr std::chrono::milliseconds kRequestTimeLimit{30000};
/// An answer of which the client has taken no byte for this long closes its connection.
inline constexpr std::chrono::milliseconds kSendProgressLimit{30000};

/// Everything beyond one plain socket on 0.0.0.0 open to every client. Left as it is, the server
/// is the plain one.
struct NetworkOptions {
    std::vector<std::string> bindAddresses;         ///< IPv4 or IPv6 addresses; empty: 0.0.0.0
    AllowList allow;                                ///< other clients are closed at once; empty: all
    std::shared_ptr<const PasswordCheck> passwords; ///< null: no password asked
    std::shared_ptr<TlsContext> tls;                ///< null: plain HTTP
    std::shared_ptr<StreamSource> streams;          ///< null: /stream is an ordinary document
    /// A stream viewer whose part has not been taken for this long gives its place up.
    std::chrono::milliseconds streamStallLimit = kStreamStallLimit;
    /// See kRequestTimeLimit (with passwords or TLS only).
    std::chrono::milliseconds requestTimeLimit = kRequestTimeLimit;
    /// See kSendProgressLimit.
    std::chrono::milliseconds sendProgressLimit = kSendProgressLimit;
    /// Lines about refused clients and failed passwords (limited per address); null: none.
    std::function<void(const std::string&)> log;
};

/// The HTTP server: a listening socket per bind address, all on one port (see Listener.h), one
/// request per connection, network input and output on one event thread, the handler on a pool
/// of worker threads.
/// An idle or slow connection holds a socket and a buffer, never a thread; near the process's
/// descriptor limit a connection still waiting for its request, of the address group holding the
/// most such, is closed to let a new client in (see WaitingRequests.h for the limits). A request whose
/// client has closed its side before the handler starts is dropped. No failure on a connection,
/// running out of memory included, ends a thread: it closes that connection.
class HttpServer {
public:
    explicit HttpServer(WorkerFactory factory, std::size_t workerCount = defaultWorkerCount());
    /// Deactivates, waiting for running handlers however long they take.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    long long DefaultPort = 80;
    CommandHandler OnCommandGet;
    /// Requests for which it is true are handled on the event thread with a context of no
    /// worker, so that they never wait behind slow ones; the handler must answer them quickly
    /// and without the worker's context. Null: every request goes to a worker.
    QuickRequestFilter AnswersAtOnce;
    std::string ServerSoftware;
    NetworkOptions Network; ///< read by SetActive(true)

    bool Active() const;
    /// true: binds, listens and starts serving; throws ServiceError with the socket's failure
    /// ("Could not bind socket. Address and port are already in use." or "Socket Error # n\r\ntext").
    /// false: stops listening, closes every connection and waits up to kTerminateWaitTime for
    /// running handlers; throws "Terminate Thread Timeout" and stays active when they outlast it.
    /// A worker context that cannot be made fails the start with its factory's exception.
    void SetActive(bool active);

    /// The port the socket listens on (the real one when 0 was asked); 0 while inactive. With
    /// several addresses every one listens on the same port.
    std::uint16_t boundPort() const;
    /// The addresses listened on, as "a.b.c.d:port" or "[v6]:port"; empty while inactive.
    std::vector<std::string> boundAddresses() const;
    /// Connections open at this moment.
    std::size_t connectionCount() const;

private:
    WorkerFactory factory_;
    std::size_t workerCount_;
    std::unique_ptr<ServerEngine> engine_;
};

} // namespace vexa
