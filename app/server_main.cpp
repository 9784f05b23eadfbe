// vexa-server: the capture service without window or tray.
#include "CaptureService.h"
#include "OwnExecutable.h"
#include "ScreenSources.h"
#include "ServerCommandLine.h"
#include "ServerPasswords.h"
#include "ServerPlatform.h"
#include "SocketPlatform.h"
#include "StopRequests.h"
#include "StreamHub.h"
#include "TFileVerInfo.h"

#include <functional>
#include <iostream>
#include <stdexcept>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The product name and version of this program's own version block; "/" without one.
std::string serverSoftware() { return vexa::serverSoftwareOf(vexa::ownExecutablePath()); }

/// One line on standard error, written whole (log lines come from the network thread).
void logLine(const std::string& line) { std::cerr << ("vexa-server: " + line + "\n") << std::flush; }

/// "listening on ..." and an address to open: the described line when no address was chosen.
std::string startLine(const vexa::HttpServer& server, bool tls) {
    const std::vector<std::string> addresses = server.boundAddresses();
    std::string line = "listening on ";
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        line += (i == 0 ? "" : ", ") + addresses[i];
    }
    std::string first = addresses.empty() ? "" : addresses.front();
    const std::string port = std::to_string(server.boundPort());
    if (first.starts_with("0.0.0.0:")) {
        first = "127.0.0.1:" + port;
    } else if (first.starts_with("[::]:")) {
        first = "[::1]:" + port;
    }
    return line + " (" + (tls ? "https://" : "http://") + first + "/capture)";
}

int serve(const vexa::ServerCommandLine& command) {
    // Before any thread starts: the stop signals are blocked in every thread (POSIX), or the
    // console control handler is in place (Windows).
    vexa::StopRequests stopRequests(!command.authFile.empty());
    // Each open connection holds a descriptor: a service is not held to a login session's limit.
    vexa::raiseOpenFileLimit();

    // The files first: a bad one fails the start before anything else is set up.
    vexa::NetworkOptions network;
    network.bindAddresses = command.bindAddresses;
    network.allow = command.allow;
    network.log = logLine;
    const std::function<void()> reloadPasswords = vexa::loadPasswords(command, network, logLine);
    vexa::loadTls(command, network);
    const vexa::CaptureEnvironment environment =
        vexa::CaptureEnvironment::fromSystem({command.screen, command.display, "", {}}, logLine);
    // Declared before the server, so that it outlives every connection subscribed to it.
    std::shared_ptr<vexa::StreamHub> streams;
    if (command.stream) {
        streams = std::make_shared<vexa::StreamHub>(environment.workerFactory());
        network.streams = streams;
    }
    std::unique_ptr<vexa::HttpServer> FHttpServer;
    try {
        vexa::StartHttpServer(FHttpServer, environment, command.port, serverSoftware(), network);
    } catch (const std::exception& failure) {
        std::cerr << "vexa-server: " << failure.what() << '\n';
        return kExitFailure;
    }
    std::cout << "vexa-server " << VEXA_PRODUCT_VERSION << ' '
              << startLine(*FHttpServer, network.tls != nullptr)
              << ", screen: " << vexa::chooseScreenBackEnd({command.screen, command.display, "", {}}).name
              << std::endl;

    bool waited = true;
    try {
        while (stopRequests.wait() == vexa::StopRequests::Request::Reload) {
            reloadPasswords();
        }
    } catch (const std::exception& failure) {
        std::cerr << "vexa-server: " << failure.what() << '\n';
        waited = false;
    }
    try {
        vexa::StopHttpServer(FHttpServer);
    } catch (const std::exception& failure) {
        std::cerr << "vexa-server: " << failure.what() << '\n';
        stopRequests.finished();
        return kExitFailure;
    }
    stopRequests.finished();
    return waited ? 0 : kExitFailure;
}

} // namespace

int main(int argc, char** argv) {
    vexa::prepareConsole();
    vexa::ServerCommandLine command;
    try {
        command = vexa::parseServerCommandLine(vexa::commandLineArguments(argc, argv));
        if (!command.screen.empty()) {
            (void)vexa::chooseScreenBackEnd(
                {command.screen, command.display, "", {}}); // a name no back end has
        }
    } catch (const std::exception& problem) {
        std::cerr << "vexa-server: " << problem.what() << "\nTry 'vexa-server --help'.\n";
        return kExitUsage;
    }
    try {
        switch (command.action) {
        case vexa::ServerCommandLine::Action::Help:
            std::cout << vexa::serverUsage();
            try {
                std::cout << "In this session the screen comes from: "
                          << vexa::chooseScreenBackEnd({command.screen, command.display, "", {}}).name
                          << '\n';
            } catch (const std::exception& problem) { // $VEXA_SCREEN names no back end
                std::cout << problem.what() << '\n';
            }
            return 0;
        case vexa::ServerCommandLine::Action::Version:
            std::cout << "vexa-server " << VEXA_PRODUCT_VERSION << '\n';
            return 0;
        case vexa::ServerCommandLine::Action::HashPassword:
            return vexa::printPasswordLine(command);
        case vexa::ServerCommandLine::Action::Serve:
            return serve(command);
        }
    } catch (const std::exception& failure) {
        std::cerr << "vexa-server: " << failure.what() << '\n';
    }
    return kExitFailure;
}
