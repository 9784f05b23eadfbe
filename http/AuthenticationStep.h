#pragma once

#include "Admission.h"
#include "FailureThrottle.h"
#include "HttpRequest.h"
#include "HttpResponse.h"

#include <asio/io_context.hpp>
#include <memory>

namespace vexa {

class Connection;
class PasswordCheck;
class WorkerPool;

/// The answer to a request without valid credentials.
HttpResponseInfo unauthorizedResponse();

/// The password step between a request and its answer: Basic credentials checked on a worker
/// thread (the hash is slow by design) after the wait the failure throttle asks of the client.
/// A request without readable credentials, or from a client with too many failures, is answered
/// 401 without a check. Used on the event thread.
class AuthenticationStep {
public:
    AuthenticationStep(std::shared_ptr<const PasswordCheck> passwords, WorkerPool& pool, asio::io_context& io,
                       ServerLog log)
        : passwords_(std::move(passwords)), pool_(pool), io_(io), failures_(std::move(log)) {}

    /// Checks the request's credentials, then routes it on the connection or answers 401.
    void check(const std::shared_ptr<Connection>& connection, HttpRequestInfo request);

private:
    void checked(Connection& connection, bool valid, HttpRequestInfo request);

    std::shared_ptr<const PasswordCheck> passwords_;
    WorkerPool& pool_;
    asio::io_context& io_;
    FailureThrottle throttle_;
    AddressLog failures_;
};

} // namespace vexa
