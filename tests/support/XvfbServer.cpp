#include "XvfbServer.h"

#include <fcntl.h>
#include <random>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vexa::testing {
namespace {

// Display numbers are drawn from a range Xvfb's own search (upwards from 0) rarely reaches, so a
// stopped server's number stays free for its restart while other tests start servers of their own.
constexpr int kFirstDisplay = 200;
constexpr int kLastDisplay = 999;
constexpr int kLaunchAttempts = 20;

} // namespace

XvfbServer::XvfbServer(Options options) : options_(options) {
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> number(kFirstDisplay, kLastDisplay);
    for (int attempt = 0; attempt < kLaunchAttempts; ++attempt) {
        if (launch(":" + std::to_string(number(random)))) {
            return;
        }
    }
    throw std::runtime_error("Xvfb did not start");
}

XvfbServer::~XvfbServer() { stop(); }

void XvfbServer::freeze() { kill(pid_, SIGSTOP); }

void XvfbServer::thaw() { kill(pid_, SIGCONT); }

void XvfbServer::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGCONT); // a frozen server would not end
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

void XvfbServer::restart() {
    stop();
    if (!launch(displayName_)) {
        throw std::runtime_error("Xvfb did not start again on " + displayName_);
    }
}

bool XvfbServer::launch(const std::string& display) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string screen = std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x" +
                               std::to_string(options_.depth);
    std::vector<std::string> arguments{"Xvfb", display};
    arguments.insert(arguments.end(), {"-displayfd", std::to_string(ready[1]), "-screen", "0", screen,
                                       "-nolisten", "tcp", "-noreset"});
    if (!options_.sharedMemory) {
        arguments.insert(arguments.end(), {"-extension", "MIT-SHM"});
    }

    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        fcntl(ready[1], F_SETFD, 0); // keep the write end open across exec
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    close(ready[1]);
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    char c = 0;
    while (read(ready[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(ready[0]);
    if (number.empty()) {
        stop(); // the number is taken, or Xvfb failed
        return false;
    }
    displayName_ = ":" + number;
    return true;
}

} // namespace vexa::testing
