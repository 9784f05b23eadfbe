#pragma once

#include "CommandHandler.h"
#include "ServerOptions.h"
#include "WorkerPool.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexa {

class ServerEngine;

/// The HTTP server: a listening socket per bind address, all on one port (see Listener.h), one
/// request per connection, network input and output on one event thread, the handler on a pool
/// of worker threads.
/// An idle or slow connection holds a socket and a buffer, never a thread; near the process's
/// descriptor limit a connection still waiting for its request, of the address group holding the
/// most such, is closed to let a new client in (see ServerOptions.h for the limits). A request whose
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
