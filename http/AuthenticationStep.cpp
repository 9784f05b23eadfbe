#include "AuthenticationStep.h"

#include "BasicCredentials.h"
#include "Connection.h"
#include "HttpServer.h"
#include "PasswordCheck.h"
#include "WorkerPool.h"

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

void AuthenticationStep::check(const std::shared_ptr<Connection>& connection, HttpRequestInfo request) {
    std::optional<BasicCredentials> credentials = decodeBasicCredentials(request.authorization);
    if (!credentials) {
        // No or unreadable credentials: nothing to check.
        connection->respond(unauthorizedResponse(), request.isHead());
        return;
    }
    const NetworkAddress& client = connection->client();
    const std::optional<FailureThrottle::Clock::duration> wait =
        throttle_.admit(client, FailureThrottle::Clock::now());
    if (!wait) {
        failures_.write(client,
                        "too many wrong passwords from " + client.text() + "; refusing without a check");
        connection->respond(unauthorizedResponse(), request.isHead());
        return;
    }
    asio::steady_timer& timer = connection->waitTimer();
    timer.expires_after(*wait);
    timer.async_wait([this, self = connection, request = std::move(request),
                      credentials = std::move(*credentials)](const asio::error_code& error) mutable {
        self->guarded([&] {
            if (error || self->closed()) {
                return;
            }
            pool_.post([this, self, request = std::move(request),
                        credentials = std::move(credentials)](WorkerContext&) mutable {
                if (self->closed()) {
                    return;
                }
                const bool valid = passwords_->verify(credentials.user, credentials.password);
                asio::post(io_, [this, self, valid, request = std::move(request)]() mutable {
                    self->guarded([&] { checked(*self, valid, std::move(request)); });
                });
            });
        });
    });
}

void AuthenticationStep::checked(Connection& connection, bool valid, HttpRequestInfo request) {
    if (connection.closed()) {
        return;
    }
    if (valid) {
        throttle_.succeeded(connection.client());
        connection.route(std::move(request));
        return;
    }
    throttle_.failed(connection.client(), FailureThrottle::Clock::now());
    failures_.write(connection.client(), "wrong user name or password from " + connection.client().text());
    connection.respond(unauthorizedResponse(), request.isHead());
}

} // namespace vexa
