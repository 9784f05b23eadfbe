#pragma once

#include "Admission.h"
#include "BasicCredentials.h"
#include "CheckQueue.h"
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
/// captures), after the wait the failure throttle asks of the client, in turn by address group
/// rather than in arrival order (CheckQueue), so that guesses from many addresses do not hold up
/// a user's login. A client has one check in flight at a time; its further requests wait their
/// turn in a queue, and those beyond it are answered 401 without a check. Credentials that passed
/// a check are remembered for a while (RememberedCredentials): requests bearing them go on at
/// once, without a hash and without waiting in any queue. A request without readable credentials
/// is answered 401 at once. Used on the event thread (the checks themselves on their threads).
class AuthenticationStep {
public:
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
    /// Puts the attempt among the checks waiting for a thread (CheckQueue: in turn by address
    /// group, clients without failures first). The only way to the check threads.
    void queueCheck(Attempt attempt, std::uint64_t generation);
    /// On a check thread: runs the check next in turn, if any.
    void runNextCheck();
    /// Answers 401 without a check an attempt pushed out of a full queue; its client's turn passes on.
    void refuseUnchecked(Attempt attempt);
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
    struct QueuedCheck {
        Attempt attempt;
        std::uint64_t generation; ///< of the users the check is made against
    };
    CheckQueue<QueuedCheck> checks_;
    // Last, so that its threads end before anything they use is destroyed.
    WorkerPool pool_;
};

} // namespace vexa
