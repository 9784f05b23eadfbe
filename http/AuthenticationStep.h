#pragma once

#include "Admission.h"
#include "BasicCredentials.h"
#include "FailureThrottle.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "RememberedCredentials.h"
#include "WorkerPool.h"

#include <asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

namespace vexa {

class Connection;
class PasswordCheck;

/// The answer to a request without valid credentials.
HttpResponseInfo unauthorizedResponse();

/// The password step between a request and its answer: Basic credentials checked on threads of
/// the step's own (the hash is slow by design, and captures never wait behind it nor it behind
/// captures), after the wait the failure throttle asks of the client. A client has one check in
/// flight at a time; its further requests wait their turn in a queue, and those beyond it are
/// answered 401 without a check. Credentials that passed a check are remembered for a while
/// (RememberedCredentials): requests bearing them go on at once, without a hash and without
/// waiting. A request without readable credentials is answered 401 at once. Used on the event
/// thread.
class AuthenticationStep {
public:
    /// Threads checking passwords, apart from the capture workers.
    static constexpr std::size_t kCheckThreads = 2;
    /// Connections a browser opens to one host at once (Chromium and Firefox alike).
    static constexpr std::size_t kBrowserConnectionsPerHost = 6;
    /// Requests of one client waiting behind its check in flight: a browser's parallel requests
    /// (a page of pictures) twice over and some, for a second browser or a script at the same
    /// address or in the same IPv6 /64. Once the first check has passed, the others go on without
    /// one.
    static constexpr std::size_t kWaitingPerClient = 2 * kBrowserConnectionsPerHost + 4;
    /// A check's result that cannot reach the event thread (no memory for the message) is sent
    /// again after this long, until it arrives or the server stops.
    static constexpr std::chrono::milliseconds kResultRetryDelay{10};

    AuthenticationStep(std::shared_ptr<const PasswordCheck> passwords, asio::io_context& io, ServerLog log);
    AuthenticationStep(const AuthenticationStep&) = delete;
    AuthenticationStep& operator=(const AuthenticationStep&) = delete;

    /// Checks the request's credentials, then routes it on the connection or answers 401.
    void check(const std::shared_ptr<Connection>& connection, HttpRequestInfo request);

private:
    struct Attempt {
        std::shared_ptr<Connection> connection;
        HttpRequestInfo request;
        BasicCredentials credentials;
    };
    /// Queues the attempt behind its client's check in flight, or refuses it when the queue is full.
    void waitOrRefuse(Attempt attempt);
    /// Waits `wait`, then has the attempt checked; the attempt holds its client's turn.
    void verifyAfter(Attempt attempt, FailureThrottle::Clock::duration wait);
    enum class Outcome {
        Valid,
        Wrong,
        Left,   ///< the client left before its check
        Failed, ///< the check itself failed (memory ran out): no result
    };
    /// On a check thread: the outcome of the attempt, posted back to the event thread.
    void runCheck(Attempt& attempt, std::uint64_t generation) noexcept;
    void checked(Attempt attempt, Outcome outcome, std::uint64_t generation) noexcept;
    /// Whether the request bears credentials remembered from an earlier check.
    bool remembered(const Attempt& attempt);
    /// The turn of `client` ended without a result.
    void abandoned(const NetworkAddress& client);
    /// Gives the turn of `client` to its next waiting attempt.
    void startNext(const NetworkAddress& client) noexcept;

    std::shared_ptr<const PasswordCheck> passwords_;
    asio::io_context& io_;
    FailureThrottle throttle_;
    RememberedCredentials remembered_;
    AddressLog failures_;
    std::map<NetworkAddress, std::deque<Attempt>> waiting_; ///< by FailureThrottle::clientOf
    // Last, so that its threads end before anything they use is destroyed.
    WorkerPool pool_;
};

} // namespace vexa
