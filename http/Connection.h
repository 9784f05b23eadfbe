#pragma once

#include "HttpRequest.h"
#include "HttpRequestReader.h"
#include "HttpResponse.h"
#include "NetworkRange.h"
#include "Transport.h"

#include <array>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <memory>

namespace vexa {

class ServerEngine;
class StreamWriter;

/// After the last byte of an answer the server stops sending but reads on, dropping what
/// arrives, until the client closes; it closes anyway after this long without input...
inline constexpr std::chrono::milliseconds kLingerQuietTime{2000};
/// ...or this long after the answer, whatever the client sends.
inline constexpr std::chrono::milliseconds kLingerMaxTime{10000};
/// Bytes read from a connection at a time.
inline constexpr std::size_t kReadChunkBytes = 4096;

/// One accepted connection: reads one request, has the password step check it when passwords
/// are asked, hands it to the worker pool (or to a stream writer), writes the answer, closes.
/// Lives on the event thread; the pool and the stream only post their results back to it, and
/// the pool asks whether it is still open.
///
/// After its request the connection goes on reading and drops what comes: a client that
/// closes its side before the answer is ready has gone, so the connection closes and its
/// queued request is dropped. After the answer's last byte it shuts down its sending side and
/// reads on for a while before it closes (a lingering close): closing with unread input makes
/// the system reset the connection and throw away the part of the answer not yet sent.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(ServerEngine& engine, std::unique_ptr<Transport> transport, NetworkAddress client);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /// Begins with the transport's start (the TLS handshake), then reads the request.
    void start();
    /// Writes a whole answer, then lingers and closes. Ignored once closed.
    void respond(ResponseBytes answer);
    void respond(const HttpResponseInfo& response, bool headOnly);
    /// Sends an authorised request on: to the stream writer for the stream document when the
    /// server has streams, else to the worker pool. When only the request's head was checked,
    /// its body is read first and the whole request goes on then.
    void route(HttpRequestInfo request);
    /// Closes at once and leaves the server's set of connections; safe to call again.
    void close() noexcept;
    /// Whether the connection has closed (from any thread): a request not yet started for it
    /// is not worth answering.
    bool closed() const { return closed_; }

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

    const NetworkAddress& client() const { return client_; }
    Transport& transport() { return *transport_; }
    /// A timer for the steps before the answer (the password step's wait); close() cancels it.
    asio::steady_timer& waitTimer() { return waitTimer_; }
    /// The writer of the stream this connection answers with; only while route() made one.
    StreamWriter& stream() { return *stream_; }
    /// The stream has ended after its last part: the connection lingers and closes.
    void finishStream();

private:
    enum class Phase { Request, Waiting, Streaming, Answering, Lingering };
    using Clock = std::chrono::steady_clock;

    void readRequest();
    void onRequestBytes(const asio::error_code& error, std::size_t length);
    void onReaderResult(HttpRequestReader::Result result);
    /// A request whose body is still to come. With passwords the password step checks its head,
    /// so that a request without valid credentials is answered 401 without its body being read
    /// (and without "100 Continue").
    void onRequestHead();
    /// Reads the body of a request whose head was let through, after "100 Continue" when the
    /// client waits for it.
    void readBody();
    /// Reads and drops whatever the client sends after its request, until its side ends.
    void watchInput();
    void onInputAfterRequest(const asio::error_code& error);
    void lingerThenClose();
    void waitWhileLingering();

    ServerEngine& engine_;
    std::unique_ptr<Transport> transport_;
    NetworkAddress client_;
    asio::steady_timer lingerTimer_;
    asio::steady_timer waitTimer_;
    std::array<char, kReadChunkBytes> buffer_{};
    HttpRequestReader reader_;
    Phase phase_ = Phase::Request;
    bool inputEnded_ = false;
    bool bodyPending_ = false;        ///< the password step has the head; the body waits unread
    bool credentialsChecked_ = false; ///< the head's credentials were valid
    std::atomic<bool> closed_{false};
    Clock::time_point lastInput_;
    Clock::time_point lingerEnd_;
    ResponseBytes answer_;
    std::unique_ptr<StreamWriter> stream_;
};

} // namespace vexa
