#include "WindowManager.h"

#include "DesktopSession.h"

#include <QTest>
#include <signal.h>
#include <stdexcept>

namespace vexa::testing {

namespace {
constexpr int kStartMs = 15000;
} // namespace

WindowManager::WindowManager(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& display) {
    DisplayClient x(display);
    const xcb_window_t before = x.selectionOwner("WM_S0");
    // Its output is the test's own: a window manager may write much that nobody would read.
    process_ = std::make_unique<ChildProcess>(program, arguments,
                                              std::map<std::string, std::string>{{"DISPLAY", display}},
                                              ChildProcess::Output::Inherited);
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

// A window manager ends cleanly on SIGTERM, leaving the display as it found it.
void WindowManager::stop() {
    if (process_) {
        process_->signal(SIGTERM);
        process_->wait();
        process_.reset();
    }
}

} // namespace vexa::testing
