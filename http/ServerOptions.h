#pragma once

// The server's options and every limit, time and budget it works with, in one place.

#include "NetworkRange.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexa {

class PasswordCheck;
class StreamSource;
class TlsContext;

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

/// The realm of the password question.
inline constexpr const char* kAuthRealm = "Vexa";
/// The document answered with a live stream when a stream source is set.
inline constexpr const char* kStreamDocument = "/stream";

// ---- Reading a request

/// Request and header lines longer than this (without their line end) end the connection.
inline constexpr std::size_t kMaxLineBytes = 16384;
/// A form body longer than this is refused (other bodies are read and dropped).
inline constexpr std::size_t kMaxFormBodyBytes = 1024 * 1024;
/// A chunked body that is not a form is read and dropped up to this size: the largest
/// Content-Length taken.
inline constexpr std::uint64_t kMaxDroppedBodyBytes = 0x7fffffff;
/// A request whose query and form body hold more parameters than this ends the connection.
/// With kMaxFormBodyBytes it keeps the parameter list of one request within a few times the
/// request's own size (every entry costs a string even when it is empty).
inline constexpr std::size_t kMaxParameters = 1000;
/// Trailer lines after the last chunk that are read (and dropped) before the body counts as broken.
inline constexpr std::size_t kMaxTrailerLines = 64;
/// Bytes read from a connection at a time.
inline constexpr std::size_t kReadChunkBytes = 4096;

// ---- Connections and their times

/// After the last byte of an answer the server stops sending but reads on, dropping what
/// arrives, until the client closes; it closes anyway after this long without input...
inline constexpr std::chrono::milliseconds kLingerQuietTime{2000};
/// ...or this long after the answer, whatever the client sends.
inline constexpr std::chrono::milliseconds kLingerMaxTime{10000};
/// How long a stream viewer's request waits before its subscription: a viewer who has left by
/// then costs no picture.
inline constexpr std::chrono::milliseconds kStreamStartDelay{100};
/// After running out of descriptors a listening socket waits this long before accepting again.
inline constexpr std::chrono::milliseconds kAcceptRetryDelay{100};
/// How long deactivation waits for requests that are being answered.
inline constexpr std::chrono::milliseconds kTerminateWaitTime{5000};

/// Descriptors the server keeps free for everything but connections (its listeners, the event
/// loop, worker threads' files and displays, log files): near the process's limit a connection
/// waiting for its request makes room for a new one (see WaitingRequests::toCloseForRoom).
inline constexpr std::size_t kDescriptorReserve = 64;
/// Open connections from which on a new connection is let in by closing a waiting one: the limit
/// less the reserve, or less a quarter of it when the limit is small.
constexpr std::size_t connectionsBeforeMakingRoom(std::size_t openFileLimit) {
    return openFileLimit - std::min(kDescriptorReserve, openFileLimit / 4);
}
/// With passwords or TLS, connections of one address that may wait for their request at once;
/// one more from that address is closed at once, without an answer.
inline constexpr std::size_t kMaxWaitingPerAddress = 64;
/// A connection waiting no longer than this is not closed to make room while an older one waits
/// anywhere: a client whose request takes a moment (a TLS handshake, a slow link) is not pushed out
/// by a flood of new connections.
inline constexpr std::chrono::milliseconds kYoungConnectionAge{3000};

// ---- Memory

/// Form bodies buffered at once, by all connections: 64 MiB (64 of the largest bodies). A body
/// that finds it spent is refused with a log line, its connection closed.
inline constexpr std::size_t kRequestBodyBudget = 64 * 1024 * 1024;
/// Pictures of answers waiting to be taken by their clients, all connections together: 256 MiB.
/// While it is spent, further requests wait before they are answered.
inline constexpr std::size_t kAnswerBudget = 256 * 1024 * 1024;
/// What a request counts of the answer budget while its answer is made: about the largest of the
/// recent answers (each answer takes an eighth off a larger guess), within these bounds; an
/// answer's size is known only once it is made. The floor keeps the requests one group may have
/// under way before any answer came to a quarter of the budget over 2 MiB: 32, more than a
/// machine's cores (and capture threads) usually are.
inline constexpr std::size_t kAnswerGuessFloor = 2 * 1024 * 1024;
inline constexpr std::size_t kAnswerGuessCeiling = 64 * 1024 * 1024;
/// The share of a budget one address group (an IPv4 address, an IPv6 /48) may hold, so that one
/// group spending its share leaves the rest to the others.
inline constexpr std::size_t kBudgetShareDivisor = 4;

// ---- TLS

/// Threads TLS connections work on, apart from the event thread (see TlsThreads).
inline constexpr std::size_t kTlsThreads = 2;
/// How long a client has for the TLS handshake.
inline constexpr std::chrono::seconds kTlsHandshakeTime{10};
/// TLS handshakes of one address group (an IPv4 address, an IPv6 /48) under way at once.
inline constexpr std::size_t kHandshakesPerGroup = 4;
/// Handshakes one address group may begin per second, and at once after a quiet while (as many
/// as one address may hold waiting connections: a browser's page never waits for the rate).
inline constexpr std::size_t kHandshakeRatePerGroup = 20;
inline constexpr std::size_t kHandshakeBurstPerGroup = 64;

// ---- Passwords

/// Threads checking passwords, apart from the capture workers.
inline constexpr std::size_t kPasswordCheckThreads = 2;
/// Connections a browser opens to one host at once (Chromium and Firefox alike).
inline constexpr std::size_t kBrowserConnectionsPerHost = 6;
/// Requests of one client waiting behind its check in flight: a browser's parallel requests (a
/// page of pictures) twice over and some, for a second browser or a script at the same address or
/// in the same IPv6 /64. Once the first check has passed, the others go on without one.
inline constexpr std::size_t kChecksWaitingPerClient = 2 * kBrowserConnectionsPerHost + 4;
/// Password checks waiting for a check thread, all clients together: beyond that the newest check
/// of the address group holding the most is pushed out (see CheckQueue).
inline constexpr std::size_t kMaxQueuedChecks = 1024;
/// While clients with and without recent failures wait, every this-many-th check goes to one with
/// failures.
inline constexpr unsigned kFailingCheckTurn = 4;
/// A check's result that cannot reach the event thread (no memory for the message) is sent again
/// after this long, until it arrives or the server stops.
inline constexpr std::chrono::milliseconds kCheckResultRetryDelay{10};

} // namespace vexa
