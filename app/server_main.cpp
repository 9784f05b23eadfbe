// vexa-server: the capture service without window or tray.
#include "CaptureService.h"
#include "ScreenSources.h"
#include "ServerCommandLine.h"
#include "TFileVerInfo.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <stdexcept>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The product name and version of this program's own version block; "/" without one.
std::string serverSoftware() { return vexa::serverSoftwareOf(vexa::kOwnExecutablePath); }

/// Throws, naming the step, when a signal call returned the error number `result`.
void checkSignalCall(int result, const char* step) {
    if (result != 0) {
        throw std::runtime_error(std::string(step) + " failed: " + std::strerror(result));
    }
}

int serve(const vexa::ServerCommandLine& command) {
    // Block the stop signals in every thread; this one waits for them below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    checkSignalCall(pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr),
                    "pthread_sigmask (blocking SIGINT and SIGTERM)");
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        checkSignalCall(errno, "signal (ignoring SIGPIPE)");
    }

    const vexa::CaptureEnvironment environment =
        vexa::CaptureEnvironment::fromSystem({command.screen, command.display});
    std::unique_ptr<vexa::HttpServer> FHttpServer;
    try {
        vexa::StartHttpServer(FHttpServer, environment, command.port, serverSoftware());
    } catch (const std::exception& failure) {
        std::cerr << "vexa-server: " << failure.what() << '\n';
        return kExitFailure;
    }
    std::cout << "vexa-server " << VEXA_PRODUCT_VERSION
              << " listening on 0.0.0.0:" << FHttpServer->boundPort()
              << " (http://127.0.0.1:" << FHttpServer->boundPort() << "/capture)" << std::endl;

    int received = 0;
    const int waited = sigwait(&stopSignals, &received);
    if (waited != 0) {
        std::cerr << "vexa-server: sigwait (waiting for SIGINT or SIGTERM) failed: " << std::strerror(waited)
                  << '\n';
    }
    try {
        vexa::StopHttpServer(FHttpServer);
    } catch (const std::exception& failure) {
        std::cerr << "vexa-server: " << failure.what() << '\n';
        return kExitFailure;
    }
    return waited == 0 ? 0 : kExitFailure;
}

} // namespace

int main(int argc, char** argv) {
    vexa::ServerCommandLine command;
    try {
        command = vexa::parseServerCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        if (!command.screen.empty()) {
            (void)vexa::chooseScreenBackEnd({command.screen, command.display}); // a name no back end has
        }
    } catch (const std::exception& problem) {
        std::cerr << "vexa-server: " << problem.what() << "\nTry 'vexa-server --help'.\n";
        return kExitUsage;
    }
    switch (command.action) {
    case vexa::ServerCommandLine::Action::Help:
        std::cout << vexa::serverUsage();
        return 0;
    case vexa::ServerCommandLine::Action::Version:
        std::cout << "vexa-server " << VEXA_PRODUCT_VERSION << '\n';
        return 0;
    case vexa::ServerCommandLine::Action::Serve:
        break;
    }
    try {
        return serve(command);
    } catch (const std::exception& failure) {
        std::cerr << "vexa-server: " << failure.what() << '\n';
        return kExitFailure;
    }
}
