#pragma once

#include "HttpRequest.h"
#include "StreamSource.h"

#include <asio/io_context.hpp>
#include <memory>
#include <string>

namespace vexa {

class Connection;

/// The answer to a stream request on one connection: subscribes to the stream source, writes the
/// head, then each part as it comes. When the connection is slower than the parts, only the newest
/// part waits behind the one being written (older ones are skipped), so a slow viewer costs no
/// memory beyond two parts. Owned by its connection; used on the event thread.
class StreamWriter {
public:
    StreamWriter(Connection& connection, asio::io_context& io) : connection_(connection), io_(io) {}

    /// Subscribes; a refusal or a HEAD request gets an ordinary answer instead of a stream.
    void start(StreamSource& source, const HttpRequestInfo& request, const std::string& serverSoftware);
    /// Lets go of the subscription and of the parts waiting: the connection has closed.
    void drop();

private:
    /// A new part: sent now, or kept as the one waiting (replacing an older one) while the
    /// previous is still on its way. nullptr ends the stream after what is being sent.
    void offer(std::shared_ptr<const std::string> part);
    void write(std::shared_ptr<const std::string> part);
    void written(const asio::error_code& error);

    Connection& connection_;
    asio::io_context& io_;
    std::shared_ptr<void> subscription_;
    std::string head_;
    std::shared_ptr<const std::string> currentPart_;
    std::shared_ptr<const std::string> pendingPart_;
    bool streaming_ = false;
    bool writing_ = false;
    bool ended_ = false;
};

} // namespace vexa
