#include "AuthenticationStep.h"

#include "Connection.h"
#include "HttpServer.h"
#include "PasswordCheck.h"

#include <asio.hpp>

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
      pool_(kCheckThreads, [] { return std::make_unique<WorkerContext>(); }) {}

void AuthenticationStep::check(const std::shared_ptr<Connection>& connection, HttpRequestInfo request) {
    std::optional<BasicCredentials> credentials = decodeBasicCredentials(request.authorization);
    if (!credentials) {
        // No or unreadable credentials: nothing to check.
        connection->respond(unauthorizedResponse(), request.isHead());
        return;
    }
    Attempt attempt{connection, std::move(request), std::move(*credentials)};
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

void AuthenticationStep::waitOrRefuse(Attempt attempt) {
    std::deque<Attempt>& queue = waiting_[FailureThrottle::clientOf(attempt.connection->client())];
    if (queue.size() < kWaitingPerClient) {
        queue.push_back(std::move(attempt));
        return;
    }
    Connection& connection = *attempt.connection;
    failures_.write(connection.client(), "too many password attempts at once from " +
                                             connection.client().text() + "; refusing without a check");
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
        try {
            queueCheck(std::move(attempt));
        } catch (...) {
            // No memory to queue the check: the connection closes and the turn passes on.
            self->close();
            abandoned(self->client());
        }
    });
}

void AuthenticationStep::queueCheck(Attempt attempt) {
    // The job first: it takes whichever check is next in turn, and finds none when one was
    // pushed out meanwhile.
    pool_.post([this](WorkerContext&) { runNextCheck(); });
    const NetworkAddress client = attempt.connection->client();
    const bool hasFailed = throttle_.failureCount(client) > 0;
    std::optional<Attempt> pushedOut = checks_.push(client, hasFailed, std::move(attempt));
    if (pushedOut) {
        refuseUnchecked(std::move(*pushedOut));
    }
}

void AuthenticationStep::runNextCheck() {
    std::optional<Attempt> next = checks_.pop();
    if (!next) {
        return;
    }
    const bool left = next->connection->closed();
    const bool valid = !left && passwords_->verify(next->credentials.user, next->credentials.password);
    asio::post(io_, [this, left, valid, attempt = std::move(*next)]() mutable {
        if (left) {
            abandoned(attempt.connection->client());
        } else {
            checked(std::move(attempt), valid);
        }
    });
}

void AuthenticationStep::refuseUnchecked(Attempt attempt) {
    Connection& connection = *attempt.connection;
    abandoned(connection.client());
    failures_.write(connection.client(), "too many password checks waiting; refusing one from " +
                                             connection.client().text() + " without a check");
    connection.respond(unauthorizedResponse(), attempt.request.isHead());
}

void AuthenticationStep::checked(Attempt attempt, bool valid) {
    Connection& connection = *attempt.connection;
    const NetworkAddress& client = connection.client();
    throttle_.finished(client, attempt.credentials.user, valid, FailureThrottle::Clock::now());
    startNext(client);
    connection.guarded([&] {
        if (connection.closed()) {
            return;
        }
        if (valid) {
            connection.route(std::move(attempt.request));
            return;
        }
        failures_.write(client, "wrong user name or password from " + client.text());
        connection.respond(unauthorizedResponse(), attempt.request.isHead());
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
