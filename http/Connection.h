#pragma once

#include "ConnectionOwner.h"
#include "HttpRequest.h"
#include "HttpRequestReader.h"
#include "HttpResponse.h"
#include "NetworkRange.h"
#include "ServerOptions.h"
#include "StreamWriter.h"
#include "Transport.h"

#include <array>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <memory>

namespace vexa {

/// One accepted connection: reads one request, has its owner's password step check it when
/// passwords are asked, hands it to its owner's service (or to a stream writer), writes the
/// answer, closes. It knows its owner only as a ConnectionOwner. Lives on the event thread; the
/// service and the stream only post their results back to it, and the service asks whether it is
/// still open.
///
/// After its request the connection goes on reading and drops what comes: a client that
/// closes its side before the answer is ready has gone, so the connection closes and its
/// queued request is dropped. After the answer's last byte it shuts down its sending side and
/// reads on for a while before it closes (a lingering close): closing with unread input makes
/// the system reset the connection and throw away the part of the answer not yet sent.
class Connection final : public std::enable_shared_from_this<Connection>, private StreamConnection {
public:
    Connection(ConnectionOwner& owner, asio::io_context& io, std::unique_ptr<Transport> transport,
               NetworkAddress client);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /// Begins with the transport's start (the TLS handshake), then reads the request.
    void start();
    /// Writes a whole answer, then lingers and closes. Ignored once closed.
    void respond(ResponseBytes answer);
    void respond(const HttpResponseInfo& response, bool headOnly) override;
    /// Sends an authorised request on: to the stream writer for the stream document when the
    /// server has streams, else to the owner's service. When only the request's head was checked,
    /// its body is read first and the whole request goes on then.
    void route(HttpRequestInfo request);
    /// Closes at once and leaves the server's set of connections; safe to call again.
    void close() noexcept override;
    /// Whether the connection has closed (from any thread): a request not yet started for it
    /// is not worth answering.
    bool closed() const override { return closed_; }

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
    /// A timer for the steps before the answer (the password step's wait); close() cancels it.
    asio::steady_timer& waitTimer() { return waitTimer_; }
    /// Counts `bytes` of the server's answer budget for this connection's answer, in place of
    /// what it counted before; given back once the answer is written or the connection closes.
    void holdAnswerMemory(std::size_t bytes);

private:
    /// What the connection does, as far as its timers and the client's closing care.
    enum class Phase {
        Request,   ///< reading the request: its time limit runs
        Answering, ///< writing an answer of known length: the client may close its side and still read it
        Watching,  ///< anything else (the request is being handled, a stream is sent, the connection
                   ///< lingers): the client closing its side ends the connection
    };
    using Clock = std::chrono::steady_clock;

    void readRequest();
    void onRequestBytes(const asio::error_code& error, std::size_t length);
    void onReaderResult(HttpRequestReader::Result result);
    /// A request whose body is still to come. With passwords the password step checks its head,
    /// so that a request without valid credentials is answered 401 without its body being read
    /// (and without "100 Continue").
    void onRequestHead();
    /// Reads the body of a request whose head was let through, after "100 Continue" when the
    /// client waits for it. A form body first takes its bytes of the server's budget; when that
    /// is spent the connection closes with a log line.
    void readBody();
    /// Reads and drops whatever the client sends after its request, until its side ends.
    void watchInput();
    void onInputAfterRequest(const asio::error_code& error);
    void lingerThenClose();
    void waitWhileLingering();
    /// With passwords or TLS: closes the connection when its request has not arrived in time.
    void limitRequestTime();
    /// Closes when the answer being written makes no progress for the send-progress limit.
    void watchSendProgress();
    /// Gives the answer's bytes back to the server's budget, once.
    void releaseAnswer() noexcept;

    // What the stream writer sees of the connection.
    std::shared_ptr<void> lifetime() override { return shared_from_this(); }
    Transport& transport() override { return *transport_; }
    void finishStream() override;

    ConnectionOwner& owner_;
    const ConnectionSettings& settings_;
    asio::io_context& io_;
    std::unique_ptr<Transport> transport_;
    NetworkAddress client_;
    asio::steady_timer lingerTimer_;
    asio::steady_timer waitTimer_;
    asio::steady_timer requestTimer_;
    asio::steady_timer sendTimer_;
    std::array<char, kReadChunkBytes> buffer_{};
    HttpRequestReader reader_;
    Phase phase_ = Phase::Request;
    bool inputEnded_ = false;
    bool bodyPending_ = false;        ///< the password step has the head; the body waits unread
    bool credentialsChecked_ = false; ///< the head's credentials were valid
    std::atomic<bool> closed_{false};
    Clock::time_point lastInput_;
    Clock::time_point lingerEnd_;
    /// When the transport last saw the client take bytes of the answer (any thread).
    std::shared_ptr<std::atomic<Clock::rep>> lastSent_;
    std::size_t bodyBudgetBytes_ = 0;   ///< held of the server's request body budget
    std::size_t answerBudgetBytes_ = 0; ///< held of the server's answer budget
    ResponseBytes answer_;
    std::unique_ptr<StreamWriter> stream_;
};

} // namespace vexa
