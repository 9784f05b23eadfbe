#pragma once

#include "HttpRequest.h"
#include "HttpResponse.h"
#include "StreamSource.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace vexa {

class Transport;

/// What a stream writer needs of the connection it answers on (a Connection), and all it knows
/// of it.
class StreamConnection {
public:
    /// Held by the writer's handlers: the writer lives as long as its connection.
    virtual std::shared_ptr<void> lifetime() = 0;
    virtual Transport& transport() = 0;
    virtual bool closed() const = 0;
    /// Closes at once: the viewer has gone or takes nothing.
    virtual void close() noexcept = 0;
    /// An ordinary answer in place of the stream (a refusal, or the head a HEAD request asked).
    virtual void respond(const HttpResponseInfo& response, bool headOnly) = 0;
    /// The stream has ended after its last part: the connection lingers and closes.
    virtual void finishStream() = 0;

protected:
    ~StreamConnection() = default;
};

/// The answer to a stream request on one connection: subscribes to the stream source, writes the
/// head, then each part as it comes. When the connection is slower than the parts, only the newest
/// part waits behind the one being written (older ones are skipped), so a slow viewer costs no
/// memory beyond two parts; one who takes no part for the stall limit is closed. A HEAD request
/// subscribes to nothing, and a viewer is subscribed only kStreamStartDelay after its request, so
/// that one who leaves at once starts nothing. Owned by its connection; used on the event thread.
class StreamWriter {
public:
    StreamWriter(StreamConnection& connection, asio::io_context& io, std::chrono::milliseconds stallLimit)
        : connection_(connection), io_(io), stallTimer_(io), stallLimit_(stallLimit) {}

    /// Subscribes; a refusal or a HEAD request gets an ordinary answer instead of a stream.
    void start(StreamSource& source, HttpRequestInfo request, const std::string& serverSoftware);
    /// Lets go of the subscription and of the parts waiting: the connection has closed.
    void drop();

private:
    /// Runs one step of the writer; a failure in it closes the connection.
    template <typename Step>
    void guarded(Step&& step) noexcept {
        try {
            step();
        } catch (...) {
            connection_.close();
        }
    }
    /// A new part: sent now, or kept as the one waiting (replacing an older one) while the
    /// previous is still on its way. nullptr ends the stream after what is being sent.
    void offer(std::shared_ptr<const std::string> part);
    void subscribe(StreamSource& source, const HttpRequestInfo& request, const std::string& serverSoftware);
    /// Writes `bytes` (kept alive by the caller) and watches that they are taken in time.
    void send(const std::string& bytes);
    void write(std::shared_ptr<const std::string> part);
    void written(const asio::error_code& error);

    StreamConnection& connection_;
    asio::io_context& io_;
    asio::steady_timer stallTimer_;
    std::chrono::milliseconds stallLimit_;
    std::uint64_t writes_ = 0; ///< writes started: tells the stall timer's write from a later one
    std::shared_ptr<void> subscription_;
    std::string head_;
    std::shared_ptr<const std::string> currentPart_;
    std::shared_ptr<const std::string> pendingPart_;
    bool streaming_ = false;
    bool writing_ = false;
    bool ended_ = false;
};

} // namespace vexa
