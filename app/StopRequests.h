#pragma once

namespace vexa {

/// How vexa-server learns that it should stop: SIGINT or SIGTERM on POSIX systems; Ctrl+C,
/// Ctrl+Break, the console window closing, logging off or shutting down on Windows. On POSIX
/// systems it also learns that it should read its password file again (SIGHUP). Made once, on the
/// main thread, before any other thread starts.
class StopRequests {
public:
    enum class Request { Stop, Reload };

    /// Blocks the stop signals, and SIGHUP when `reloadRequests` (POSIX: every thread started
    /// afterwards inherits the mask), or installs the console control handler (Windows, where
    /// nothing asks for a reload). Without `reloadRequests` SIGHUP keeps ending the program.
    /// Throws std::runtime_error naming the step that failed.
    explicit StopRequests(bool reloadRequests);
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    /// Waits for the next request.
    Request wait();

    /// Says that the program has stopped its service. On Windows a console that is closing
    /// (or a session that ends) ends the process as soon as the handler returns, so the handler
    /// waits for this, a few seconds at most.
    void finished();

private:
    const bool reloadRequests_;
};

/// The stop requests, as the help text names them.
const char* stopRequestsText();

/// Prepares the standard streams: on Windows std::cout and std::cerr reach a console as UTF-16 and
/// a pipe or file as UTF-8; nothing on POSIX.
void prepareConsole();

} // namespace vexa
