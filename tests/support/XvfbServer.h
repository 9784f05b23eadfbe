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

private:
    /// Starts Xvfb on `display` (":N"); false when it could not (the number is in use).
    bool launch(const std::string& display);

    Options options_;
    std::string displayName_;
    pid_t pid_ = -1;
};

} // namespace vexa::testing
