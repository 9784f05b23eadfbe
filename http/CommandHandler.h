#pragma once

#include "HttpRequest.h"
#include "HttpResponse.h"
#include "WorkerPool.h"

#include <functional>

namespace vexa {

/// The service: the handler of every accepted request, run on a worker thread with that thread's
/// context (HttpServer::OnCommandGet; ServerEngine::dispatch tells the way a request takes to it).
using CommandHandler = std::function<void(WorkerContext&, const HttpRequestInfo&, HttpResponseInfo&)>;
/// Picks the requests the handler answers at once, without waiting for a worker.
using QuickRequestFilter = std::function<bool(const HttpRequestInfo&)>;

} // namespace vexa
