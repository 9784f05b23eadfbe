/*
 * Runs a private Xorg for a test, with its configuration and log in a temporary folder of its own.
 * The constructor writes the configuration, then tries random display numbers until launch()
 * reports a running server. launch() forks, starts Xorg and waits on a pipe for the display
 * number, which becomes the name that xrandr() passes to its tool. The destructor ends the server
 * before it deletes the folder.
 */
#include "XorgDummyServer.h"

#include "ChildProcess.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <signal.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace vexa::testing {
namespace {

// As XvfbServer: numbers Xorg's own search rarely reaches, drawn at random.
constexpr int kFirstDisplay = 200;
// Both ends can be drawn.
constexpr int kLastDisplay = 999;
constexpr int kLaunchAttempts = 20;
constexpr const char* kXrandr = "/usr/bin/xrandr";

/// No input devices, no console switching, no system configuration: only the dummy screen,
/// with room for the screen to grow to four monitors side by side.
std::string configuration(int width, int height) {
    // The one mode listed in the Display section, such as "1280x720"; the Virtual size there is
    // what leaves room to grow.
    const std::string mode = std::to_string(width) + "x" + std::to_string(height);
    return "Section \"ServerFlags\"\n"
           "    Option \"AutoAddDevices\" \"false\"\n"
           "    Option \"AutoEnableDevices\" \"false\"\n"
           "    Option \"DontVTSwitch\" \"true\"\n"
           "EndSection\n"
           "Section \"Device\"\n"
           "    Identifier \"dummy\"\n"
           "    Driver \"dummy\"\n"
           "    VideoRam 262144\n"
           "EndSection\n"
           "Section \"Monitor\"\n"
           "    Identifier \"monitor\"\n"
           "    HorizSync 5.0 - 1000.0\n"
           "    VertRefresh 5.0 - 200.0\n"
           "EndSection\n"
           "Section \"Screen\"\n"
           "    Identifier \"screen\"\n"
           "    Device \"dummy\"\n"
           "    Monitor \"monitor\"\n"
           "    DefaultDepth 24\n"
           "    SubSection \"Display\"\n"
           "        Depth 24\n"
           "        Virtual 4096 2048\n"
           "        Modes \"" +
           mode +
           "\"\n"
           "    EndSubSection\n"
           "EndSection\n";
}

} // namespace

XorgDummyServer::XorgDummyServer(int width, int height) {
    // mkdtemp replaces the X characters in place, so it needs a writable string, which afterwards
    // holds the real path.
    std::string folder = (std::filesystem::temp_directory_path() / "vexa-xorg-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        throw std::runtime_error("no folder for Xorg");
    }
    folder_ = folder;
    // Stays empty: it is passed as -configdir in place of the default directory of configuration
    // snippets.
    std::filesystem::create_directory(folder_ + "/conf.d");
    std::ofstream(folder_ + "/xorg.conf") << configuration(width, height);

    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> number(kFirstDisplay, kLastDisplay);
    // A number already in use makes Xorg exit, launch() returns false and another is drawn.
    for (int attempt = 0; attempt < kLaunchAttempts; ++attempt) {
        if (launch(":" + std::to_string(number(random)))) {
            return;
        }
    }
    // The destructor doesn't run when the constructor throws, so the folder must go here.
    std::filesystem::remove_all(folder_);
    throw std::runtime_error("Xorg with the dummy driver did not start");
}

XorgDummyServer::~XorgDummyServer() {
    // The server has its log in the folder, so it must have ended before the folder is removed.
    stop();
    // With an error code remove_all reports failures there instead of throwing out of a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void XorgDummyServer::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Waits for the exit and reaps the child, so no zombie is left; setting pid_ to -1 then
        // makes a second call do nothing.
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

void XorgDummyServer::xrandr(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all{"--display", displayName_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    ChildProcess tool(kXrandr, all);
    const int exitCode = tool.wait();
    if (exitCode != 0) {
        std::string text;
        for (const std::string& argument : arguments) {
            text += " " + argument;
        }
        throw std::runtime_error("xrandr" + text + " failed: " + tool.readError());
    }
}

bool XorgDummyServer::launch(const std::string& display) {
    int ready[2];
    // Both ends close on exec, so other programs the test starts don't inherit them; the child
    // lifts this for the end Xorg needs.
    if (pipe2(ready, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> arguments{"Xorg",       display,
                                       "-displayfd", std::to_string(ready[1]),
                                       "-config",    folder_ + "/xorg.conf",
                                       "-configdir", folder_ + "/conf.d",
                                       "-logfile",   folder_ + "/Xorg.log",
                                       "-nolisten",  "tcp",
                                       "-noreset",   "-novtswitch",
                                       "-sharevts"};
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        fcntl(ready[1], F_SETFD, 0); // keep the write end open across exec
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        // exec wants a null-terminated array of writable pointers; these point into the child's
        // own copy of the strings, which must not change before the call.
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        execvp("Xorg", argv.data());
        // Reached only when exec failed. _exit skips the exit handlers and buffered output copied
        // from the test process, and the closing pipe tells the parent.
        _exit(127);
    }
    // The parent must drop its write end, or the read below would never see the end of the pipe if
    // Xorg dies.
    close(ready[1]);
    // Xorg writes the display number once it accepts connections.
    std::string number;
    char c = 0;
    while (read(ready[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(ready[0]);
    // The pipe closed without a number, so Xorg ended or never started; stop() reaps it before the
    // next attempt.
    if (number.empty()) {
        stop();
        return false;
    }
    // Taken from what Xorg reported: "314" and a newline give ":314".
    displayName_ = ":" + number;
    return true;
}

} // namespace vexa::testing
