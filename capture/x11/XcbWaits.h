#pragma once

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <xcb/xcb.h>

namespace vexa {

template <typename Reply>
struct FreeDeleter {
    void operator()(Reply* reply) const { std::free(reply); }
};
/// A reply or error from xcb, which the caller frees with free().
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeDeleter<Reply>>;

struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using ConnectionPtr = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

using Deadline = std::chrono::steady_clock::time_point;

/// How an awaited request ended.
enum class ReplyOutcome {
    Answered, ///< the reply, or the error in its place, has arrived
    Lost,     ///< the connection broke
    TimedOut, ///< nothing by the deadline; the connection is of no further use
};

/// Flushes the connection and waits, no later than `deadline`, for the answer to request
/// `sequence`: its reply in `reply` (null when the server sent an error) and its error in
/// `error`. A server that is stopped or too busy to answer holds the caller no longer than that.
ReplyOutcome awaitReply(xcb_connection_t* connection, unsigned int sequence, Deadline deadline,
                        ReplyPtr<void>& reply, ReplyPtr<xcb_generic_error_t>& error);

/// Waits until every request sent so far has been answered (a GetInputFocus round trip), so
/// that the errors of requests without replies can then be checked without blocking.
ReplyOutcome awaitAllAnswers(xcb_connection_t* connection, Deadline deadline);

/// A connection to an X display, with the screen number its name asks for.
struct DisplayConnection {
    ConnectionPtr connection;
    int screenNumber = 0;
};

/// Connects to X displays on a thread of its own, so that a server that takes the socket but
/// never answers (a stopped one) holds its caller no longer than a deadline. An attempt the
/// caller gave up on goes on; the next call waits for that same attempt instead of starting
/// another, so a frozen display costs one waiting thread at most.
class DisplayConnector {
public:
    /// `displayName` as for xcb_connect; empty means $DISPLAY.
    explicit DisplayConnector(std::string displayName);
    ~DisplayConnector();
    DisplayConnector(const DisplayConnector&) = delete;
    DisplayConnector& operator=(const DisplayConnector&) = delete;

    /// The new connection (which may carry xcb's error state); nothing when the display has not
    /// answered by `deadline`. Throws std::system_error when no thread can be started.
    std::optional<DisplayConnection> connect(Deadline deadline);

private:
    struct Attempt;
    std::string displayName_;
    std::shared_ptr<Attempt> pending_;
};

/// Connects in the calling thread, waiting as long as the display takes. libXau, which xcb asks
/// for the authorisation, keeps the authority file's name in a static buffer, so connections
/// are made one at a time.
DisplayConnection connectToDisplay(const std::string& displayName);

} // namespace vexa
