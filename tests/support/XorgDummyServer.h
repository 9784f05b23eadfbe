#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vexa::testing {

/// A private X.Org server on the dummy video driver, started for a test on a free display number
/// and ended with the object. Unlike Xvfb its screen changes as a real one does: RandR modes
/// make it grow and shrink, and its outputs DUMMY1... can be switched on as new monitors.
class XorgDummyServer {
public:
    /// Starts with output DUMMY0 on at `width` x `height` (a mode the driver knows), depth 24.
    XorgDummyServer(int width, int height);
    ~XorgDummyServer();
    XorgDummyServer(const XorgDummyServer&) = delete;
    XorgDummyServer& operator=(const XorgDummyServer&) = delete;

    /// ":N"
    const std::string& displayName() const { return displayName_; }

    /// Runs xrandr on the display with `arguments`; throws std::runtime_error when it fails.
    void xrandr(const std::vector<std::string>& arguments) const;

private:
    bool launch(const std::string& display);
    void stop();

    std::string folder_; ///< the configuration and the log
    std::string displayName_;
    pid_t pid_ = -1;
};

} // namespace vexa::testing
