#include "HttpServer.h"

#include "Listener.h"
#include "ServerEngine.h"
#include "ServiceError.h"

#include <system_error>

namespace vexa {
namespace {

constexpr long long kHighestPort = 65535;

} // namespace

HttpServer::HttpServer(WorkerFactory factory, std::size_t workerCount)
    : factory_(std::move(factory)), workerCount_(workerCount == 0 ? 1 : workerCount) {}

HttpServer::~HttpServer() {
    if (engine_) {
        engine_->stopServing();
        engine_.reset(); // the pool's destructor waits for running handlers
    }
}

bool HttpServer::Active() const { return engine_ != nullptr; }

std::uint16_t HttpServer::boundPort() const { return engine_ ? engine_->port() : 0; }

std::vector<std::string> HttpServer::boundAddresses() const {
    return engine_ ? engine_->addresses() : std::vector<std::string>{};
}

std::size_t HttpServer::connectionCount() const { return engine_ ? engine_->connectionCount() : 0; }

void HttpServer::SetActive(bool active) {
    if (active) {
        if (engine_) {
            return;
        }
        if (DefaultPort < 0 || DefaultPort > kHighestPort) {
            throw ServiceError("Port " + std::to_string(DefaultPort) + " is outside 0..65535");
        }
        try {
            auto engine = std::make_unique<ServerEngine>(factory_, workerCount_, OnCommandGet, AnswersAtOnce,
                                                         ServerSoftware, Network);
            engine->start(static_cast<std::uint16_t>(DefaultPort));
            engine_ = std::move(engine);
        } catch (const std::system_error& failure) {
            // No descriptors for the event loop or its reactor, no threads, ...
            throwSocketError(failure.code());
        }
        return;
    }

    if (!engine_) {
        return;
    }
    engine_->stopServing();
    if (!engine_->waitForWorkers(kTerminateWaitTime)) {
        throw ServiceError("Terminate Thread Timeout");
    }
    engine_.reset();
}

} // namespace vexa
