#pragma once

#include "TestScreenCastBackend.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vexa::testing {

/// A Wayland desktop's screen-casting stack for tests, private to one test program: a session
/// bus, PipeWire and WirePlumber on a runtime folder of their own, the test ScreenCast backend,
/// and the real xdg-desktop-portal (activated by the bus) that finds the backend through a
/// .portal file. The test program's own environment is pointed at it, so that code under test
/// finds it as it finds a user's desktop.
class PortalTestDesktop {
public:
    explicit PortalTestDesktop(CastPicture picture);
    /// Ends every daemon and removes the folder.
    ~PortalTestDesktop();
    PortalTestDesktop(const PortalTestDesktop&) = delete;
    PortalTestDesktop& operator=(const PortalTestDesktop&) = delete;

    TestScreenCastBackend& backend() { return *backend_; }
    /// The environment a program started by the test needs to use this desktop.
    const std::map<std::string, std::string>& environment() const { return environment_; }
    const std::filesystem::path& root() const { return root_; }
    /// Where a program keeps its state (XDG_STATE_HOME).
    std::filesystem::path stateFolder() const { return root_ / "state"; }

    /// The daemons' logs, for a failing test's message.
    std::string logs() const;

private:
    struct Daemon {
        std::string name;
        pid_t pid = -1;
    };
    /// Starts a daemon with its output in NAME.log; `passedFd` becomes its descriptor 3, announced
    /// as a listening socket with `socketActivation`.
    pid_t launch(const std::string& name, const std::vector<std::string>& argv, int passedFd = -1,
                 bool socketActivation = false);
    void stopAll();

    std::filesystem::path root_;
    std::map<std::string, std::string> environment_;
    std::vector<Daemon> daemons_;
    std::unique_ptr<TestScreenCastBackend> backend_;
};

} // namespace vexa::testing
