#include "AuthenticationStep.h"

#include "Connection.h"
#include "PasswordCheck.h"
#include "ServerOptions.h"

#include <asio.hpp>
#include <thread>

namespace vexa {

HttpResponseInfo unauthorizedResponse() {
    HttpResponseInfo response;
    response.ResponseNo = 401;
    response.ResponseText = "Unauthorized";
    response.CustomHeaders.emplace_back("WWW-Authenticate",
                                        std::string("Basic realm=\"") + kAuthRealm + "\", charset=\"UTF-8\"");
    return response;
}

AuthenticationStep::AuthenticationStep(std::shared_ptr<const PasswordCheck> passwords, asio::io_context& io,
                                       ServerLog log)
    : passwords_(std::move(passwords)), io_(io), failures_(std::move(log)),
      pool_(kPasswordCheckThreads, [] { return std::make_unique<WorkerContext>(); }) {}

void AuthenticationStep::check(const std::shared_ptr<Connection>& connection, HttpRequestInfo request) {
    std::optional<BasicCredentials> credentials = decodeBasicCredentials(request.authorization);
    if (!credentials) {
        // No or unreadable credentials: nothing to check.
        connection->respond(unauthorizedResponse(), request.isHead());
        return;
    }
    Attempt attempt{connection, std::move(request), std::move(*credentials)};
    if (remembered(attempt)) {
        connection->route(std::move(attempt.request));
        return;
    }
    const NetworkAddress client = FailureThrottle::clientOf(connection->client());
    if (waiting_.contains(client)) {
        waitOrRefuse(std::move(attempt)); // behind those already waiting
        return;
    }
    const std::optional<FailureThrottle::Clock::duration> wait =
        throttle_.begin(client, FailureThrottle::Clock::now());
    if (wait) {
        verifyAfter(std::move(attempt), *wait);
    } else {
        waitOrRefuse(std::move(attempt));
    }
}

bool AuthenticationStep::remembered(const Attempt& attempt) {
    return remembered_.contains(attempt.request.authorization, attempt.credentials.user,
                                passwords_->generation(), RememberedCredentials::Clock::now());
}

void AuthenticationStep::waitOrRefuse(Attempt attempt) {
    std::deque<Attempt>& queue = waiting_[FailureThrottle::clientOf(attempt.connection->client())];
    if (queue.size() < kChecksWaitingPerClient) {
        queue.push_back(std::move(attempt));
        return;
    }
    Connection& connection = *attempt.connection;
    failures_.write(connection.client(), std::to_string(queue.size()) + " requests from " +
                                             connection.client().text() +
                                             " already wait for a password check; answering 401 without one");
    connection.respond(unauthorizedResponse(), attempt.request.isHead());
}

void AuthenticationStep::verifyAfter(Attempt attempt, FailureThrottle::Clock::duration wait) {
    const std::shared_ptr<Connection> connection = attempt.connection;
    asio::steady_timer& timer = connection->waitTimer();
    timer.expires_after(wait);
    timer.async_wait([this, attempt = std::move(attempt)](const asio::error_code& error) mutable {
        const std::shared_ptr<Connection> self = attempt.connection;
        if (error || self->closed()) {
            abandoned(self->client());
            return;
        }
        // Checked against the users of this moment: a file read again meanwhile makes the result
        // one not to remember.
        const std::uint64_t generation = passwords_->generation();
        try {
            queueCheck(std::move(attempt), generation);
        } catch (...) {
            // No memory to queue the check: the connection closes and the turn passes on.
            self->close();
            abandoned(self->client());
        }
    });
}

void AuthenticationStep::queueCheck(Attempt attempt, std::uint64_t generation) {
    const NetworkAddress client = attempt.connection->client();
    const bool hasFailed = throttle_.failureCount(client) > 0;
    std::optional<QueuedCheck> pushedOut = checks_.push(client, hasFailed, {std::move(attempt), generation});
    try {
        // One job per check queued: each takes whichever check is next in turn (none, when one
        // was pushed out meanwhile).
        pool_.post([this](WorkerContext&) { runNextCheck(); });
    } catch (...) {
        // No memory for the job: one check goes without it, its connection closed.
        if (std::optional<QueuedCheck> unrun = checks_.pop()) {
            const std::shared_ptr<Connection> connection = unrun->attempt.connection;
            connection->close();
            abandoned(connection->client());
        }
    }
    if (pushedOut) {
        refuseUnchecked(std::move(pushedOut->attempt));
    }
}

void AuthenticationStep::runNextCheck() {
    std::optional<QueuedCheck> next = checks_.pop();
    if (next) {
        runCheck(next->attempt, next->generation);
    }
}

void AuthenticationStep::refuseUnchecked(Attempt attempt) {
    Connection& connection = *attempt.connection;
    abandoned(connection.client());
    failures_.write(connection.client(), "too many password checks waiting; refusing one from " +
                                             connection.client().text() + " without a check");
    connection.respond(unauthorizedResponse(), attempt.request.isHead());
}

void AuthenticationStep::runCheck(Attempt& attempt, std::uint64_t generation) noexcept {
    Outcome outcome = Outcome::Left;
    if (!attempt.connection->closed()) {
        try {
            const bool valid = passwords_->verify(attempt.credentials.user, attempt.credentials.password);
            outcome = valid ? Outcome::Valid : Outcome::Wrong;
        } catch (...) {
            outcome = Outcome::Failed;
        }
    }
    // The client's turn ends only on the event thread: the result has to get there, also when
    // memory runs short for a moment.
    std::shared_ptr<Attempt> result;
    while (true) {
        try {
            if (!result) {
                result = std::make_shared<Attempt>(std::move(attempt)); // moves only once it has the memory
            }
            asio::post(io_, [this, result, outcome, generation] {
                checked(std::move(*result), outcome, generation);
            });
            return;
        } catch (...) {
        }
        if (io_.stopped()) {
            return; // the server stops: no turn matters any more
        }
        std::this_thread::sleep_for(kCheckResultRetryDelay);
    }
}

void AuthenticationStep::checked(Attempt attempt, Outcome outcome, std::uint64_t generation) noexcept {
    const std::shared_ptr<Connection> connection = attempt.connection;
    const NetworkAddress& client = connection->client();
    const auto now = FailureThrottle::Clock::now();
    try {
        if (outcome == Outcome::Valid || outcome == Outcome::Wrong) {
            throttle_.finished(client, attempt.credentials.user, outcome == Outcome::Valid, now);
        } else {
            throttle_.abandoned(client);
        }
    } catch (...) {
        throttle_.abandoned(client); // no memory to count it: the turn ends all the same
    }
    try {
        if (outcome == Outcome::Valid) {
            remembered_.remember(attempt.request.authorization, attempt.credentials.user, generation, now);
        } else if (outcome == Outcome::Wrong) {
            remembered_.forgetUser(attempt.credentials.user);
        }
    } catch (...) {
        // Not remembered: the next request is checked in full. (Forgetting takes no memory.)
    }
    startNext(client);
    connection->guarded([&] {
        if (connection->closed()) {
            return;
        }
        switch (outcome) {
        case Outcome::Valid:
            connection->route(std::move(attempt.request));
            break;
        case Outcome::Wrong:
            failures_.write(client, "wrong user name or password from " + client.text());
            connection->respond(unauthorizedResponse(), attempt.request.isHead());
            break;
        case Outcome::Left:
        case Outcome::Failed:
            connection->close();
            break;
        }
    });
}

void AuthenticationStep::abandoned(const NetworkAddress& client) {
    throttle_.abandoned(client);
    startNext(client);
}

void AuthenticationStep::startNext(const NetworkAddress& client) noexcept {
    const auto found = waiting_.find(FailureThrottle::clientOf(client));
    if (found == waiting_.end()) {
        return;
    }
    std::deque<Attempt>& queue = found->second;
    while (!queue.empty()) {
        const std::shared_ptr<Connection> connection = queue.front().connection;
        if (connection->closed()) {
            queue.pop_front(); // its client left while it waited
            continue;
        }
        bool turnTaken = false;
        try {
            if (remembered(queue.front())) {
                // Its credentials passed the check just ended (a browser's parallel requests).
                Attempt next = std::move(queue.front());
                queue.pop_front();
                next.connection->guarded([&] { next.connection->route(std::move(next.request)); });
                continue;
            }
            const std::optional<FailureThrottle::Clock::duration> wait =
                throttle_.begin(client, FailureThrottle::Clock::now());
            if (!wait) {
                return; // another check of the client runs; the queue moves on when it ends
            }
            turnTaken = true;
            Attempt next = std::move(queue.front());
            queue.pop_front();
            verifyAfter(std::move(next), *wait);
            break;
        } catch (...) {
            // No memory to start this check: its connection closes and the next one tries.
            if (turnTaken) {
                throttle_.abandoned(client);
            }
            connection->close();
            if (!queue.empty() && queue.front().connection == connection) {
                queue.pop_front();
            }
        }
    }
    if (queue.empty()) {
        waiting_.erase(found);
    }
}

} // namespace vexa
