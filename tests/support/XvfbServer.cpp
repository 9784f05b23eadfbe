#include "XvfbServer.h"

#include <fcntl.h>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vexa::testing {

XvfbServer::XvfbServer(Options options) : options_(options) { launch({}); }

XvfbServer::~XvfbServer() { stop(); }

void XvfbServer::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

void XvfbServer::restart() {
    stop();
    launch(displayName_);
}

void XvfbServer::launch(const std::string& display) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string screen = std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x" +
                               std::to_string(options_.depth);
    std::vector<std::string> arguments{"Xvfb"};
    if (!display.empty()) {
        arguments.push_back(display);
    }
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
        stop();
        throw std::runtime_error("Xvfb did not start");
    }
    displayName_ = ":" + number;
}

} // namespace vexa::testing
