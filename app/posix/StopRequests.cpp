#include "StopRequests.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <stdexcept>
#include <string>

namespace vexa {
namespace {

/// Throws, naming the step, when a signal call returned the error number `result`.
void checkSignalCall(int result, const char* step) {
    if (result != 0) {
        throw std::runtime_error(std::string(step) + " failed: " + std::strerror(result));
    }
}

sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

} // namespace

StopRequests::StopRequests() {
    // Block the stop signals in every thread; wait() takes them synchronously.
    const sigset_t signals = stopSignals();
    checkSignalCall(pthread_sigmask(SIG_BLOCK, &signals, nullptr),
                    "pthread_sigmask (blocking SIGINT and SIGTERM)");
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        checkSignalCall(errno, "signal (ignoring SIGPIPE)");
    }
}

StopRequests::~StopRequests() = default;

int StopRequests::wait() {
    const sigset_t signals = stopSignals();
    int received = 0;
    checkSignalCall(sigwait(&signals, &received), "sigwait (waiting for SIGINT or SIGTERM)");
    return received;
}

void StopRequests::finished() {}

void prepareConsole() {}

const char* stopRequestsText() { return "SIGINT or SIGTERM"; }

} // namespace vexa
