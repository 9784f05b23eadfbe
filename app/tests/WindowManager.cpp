#include "WindowManager.h"

#include "DesktopSession.h"

#include <QTest>
#include <signal.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace vexa::testing {

namespace {
constexpr int kStartMs = 15000;
} // namespace

WindowManager::WindowManager(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& display) {
    DisplayClient x(display);
    const xcb_window_t before = x.selectionOwner("WM_S0");
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        std::vector<std::string> all{program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    const bool managing = QTest::qWaitFor(
        [&] {
            const xcb_window_t owner = x.selectionOwner("WM_S0");
            return owner != XCB_NONE && owner != before && x.supportingWmCheck() != XCB_NONE;
        },
        kStartMs);
    if (!managing) {
        stop();
        throw std::runtime_error(program + " did not start managing the screen");
    }
}

WindowManager::~WindowManager() { stop(); }

void WindowManager::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

} // namespace vexa::testing
