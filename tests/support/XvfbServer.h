#pragma once

#include <string>
#include <sys/types.h>

namespace vexa::testing {

/// A private Xvfb started for a test, on a free display number drawn at random, ended with the object.
class XvfbServer {
public:
    struct Options {
        int width = 1024;
        int height = 768;
        int depth = 24;
        bool sharedMemory = true;
    };

    explicit XvfbServer(Options options);
    XvfbServer() : XvfbServer(Options{}) {}
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    /// ":N"
    const std::string& displayName() const { return displayName_; }
    const Options& options() const { return options_; }

    /// Ends the server (its clients lose their connection).
    void stop();
    /// Starts it again on the same display number; returns once it accepts clients.
    void restart();
    /// Stops the server's process where it stands (SIGSTOP), as a hung display server: its
    /// clients' requests go unanswered. The server is let go on at the end in any case.
    void freeze();
    /// Lets a frozen server go on (SIGCONT).
    void thaw();

private:
    /// Starts Xvfb on `display` (":N"); false when it could not (the number is in use).
    bool launch(const std::string& display);

    Options options_;
    std::string displayName_;
    pid_t pid_ = -1;
};

} // namespace vexa::testing
