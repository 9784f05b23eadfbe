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

sigset_t requestSignals(bool reloadRequests) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    if (reloadRequests) {
        sigaddset(&signals, SIGHUP);
    }
    return signals;
}

} // namespace

StopRequests::StopRequests(bool reloadRequests) : reloadRequests_(reloadRequests) {
    // Block the signals in every thread; wait() takes them synchronously.
    const sigset_t signals = requestSignals(reloadRequests_);
    checkSignalCall(pthread_sigmask(SIG_BLOCK, &signals, nullptr),
                    "pthread_sigmask (blocking SIGINT, SIGTERM and SIGHUP)");
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        checkSignalCall(errno, "signal (ignoring SIGPIPE)");
    }
}

StopRequests::~StopRequests() = default;

StopRequests::Request StopRequests::wait() {
    const sigset_t signals = requestSignals(reloadRequests_);
    int received = 0;
    checkSignalCall(sigwait(&signals, &received), "sigwait (waiting for SIGINT, SIGTERM or SIGHUP)");
    return received == SIGHUP ? Request::Reload : Request::Stop;
}

void StopRequests::finished() {}

void prepareConsole() {}

const char* stopRequestsText() { return "SIGINT or SIGTERM"; }

} // namespace vexa
