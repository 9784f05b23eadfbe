// vexa-server: the capture service without window or tray.
#include "CaptureService.h"
#include "ServerCommandLine.h"
#include "TFileVerInfo.h"

#include <csignal>
#include <iostream>
#include <pthread.h>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The product name and version of this program's own version block; "/" without one.
std::string serverSoftware() { return vexa::serverSoftwareOf(vexa::kOwnExecutablePath); }

int serve(const vexa::ServerCommandLine& command) {
    // Block the stop signals in every thread; this one waits for them below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const vexa::CaptureEnvironment environment = vexa::CaptureEnvironment::fromSystem(command.display);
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
    sigwait(&stopSignals, &received);
    try {
        vexa::StopHttpServer(FHttpServer);
    } catch (const std::exception& failure) {
        std::cerr << "vexa-server: " << failure.what() << '\n';
        return kExitFailure;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    vexa::ServerCommandLine command;
    try {
        command = vexa::parseServerCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& problem) {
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
