// vexa-demo-display: a private virtual screen showing a desktop picture, with a program running on it.
// Usage: vexa-demo-display PROGRAM [ARGUMENTS...]
#include "Wallpaper.h"
#include "XvfbServer.h"

#include <QGuiApplication>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Stays -1 until main stores fork's result; forwardSignal checks for it because kill with -1 would
// signal every process the user may reach.
pid_t child = -1;

void forwardSignal(int number) {
    if (child > 0) {
        kill(child, number);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help") {
        std::cerr << "Usage: vexa-demo-display PROGRAM [ARGUMENTS...]\n"
                     "Starts a private "
                  << kWidth << "x" << kHeight << " Xvfb showing a desktop picture and runs PROGRAM on it.\n";
        return argc < 2 ? 2 : 0;
    }
    vexa::testing::XvfbServer xvfb({kWidth, kHeight, 24, true});
    {
        // The picture is rendered offscreen; the virtual screen only receives its pixels.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt sees the program name alone, so it takes none of PROGRAM's own options out of argv.
        int qtArgc = 1;
        QGuiApplication application(qtArgc, argv);
        vexa::testing::showOnRootWindow(xvfb.displayName(), vexa::testing::desktopWallpaper(kWidth, kHeight));
    }
    std::cout << "Virtual screen " << xvfb.displayName() << " (" << kWidth << "x" << kHeight
              << ") is running; stop with Ctrl+C." << std::endl;

    // With these handlers a signal no longer ends this process: it is passed on to PROGRAM, main
    // goes on waiting, and xvfb's destructor ends the server on return.
    std::signal(SIGINT, forwardSignal);
    std::signal(SIGTERM, forwardSignal);
    child = fork();
    if (child == 0) {
        setenv("DISPLAY", xvfb.displayName().c_str(), 1);
        execv(argv[1], argv + 1);
        std::cerr << "vexa-demo-display: cannot run " << argv[1] << '\n';
        // Returning from main here would run xvfb's destructor in the child and stop the server.
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    // PROGRAM's exit code 3 comes out as 3; an end by a signal, as after Ctrl+C, comes out as 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}
