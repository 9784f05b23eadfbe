#pragma once

#include "ChildProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace vexa::testing {

/// A window manager started by a test on a display, ended with the object. Its output goes to the
/// test's own, so that its complaints show next to a failure.
class WindowManager {
public:
    /// Starts `program` with `arguments` on `display` and returns once it manages the screen: it owns
    /// WM_S0 and its _NET_SUPPORTING_WM_CHECK window is in place. Throws when it does not get there.
    WindowManager(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    void stop();

    std::unique_ptr<ChildProcess> process_;
};

} // namespace vexa::testing
