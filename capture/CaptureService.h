#pragma once

#include "CaptureEnvironment.h"
#include "HttpServer.h"

#include <memory>
#include <string>

namespace vexa {

/// Starts the capture service: a new server in `FHttpServer` (replacing any inactive one) on
/// `Port` with the capture endpoint as handler and `ServerSoftware` in its Server header.
/// A failure to listen passes to the caller; the inactive server then stays in `FHttpServer`.
/// `network` adds the opt-in addresses, client networks, password, TLS and stream.
void StartHttpServer(std::unique_ptr<HttpServer>& FHttpServer, const CaptureEnvironment& environment,
                     long long Port, const std::string& ServerSoftware, const NetworkOptions& network = {});

/// Stops the service: nothing when `FHttpServer` is empty; otherwise deactivates it (which may
/// throw "Terminate Thread Timeout", leaving it in place) and frees it.
void StopHttpServer(std::unique_ptr<HttpServer>& FHttpServer);

} // namespace vexa
