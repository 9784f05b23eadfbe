#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vexa::testing {

/// A program started by a test with its standard output and error on pipes, or on the test's own.
class ChildProcess {
public:
    /// Piped: read with readLine and readError. Inherited: the test's own output, for a program
    /// that may write much that nobody reads (a pipe left full would block it), and whose
    /// complaints then show next to a failure.
    enum class Output { Piped, Inherited };

    /// Starts `program` with `arguments`; `environment` entries are set on top of ours (an empty
    /// value removes the variable).
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment = {}, Output output = Output::Piped);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// The next line of standard output (without the line feed); empty at its end (always, when
    /// not piped).
    std::string readLine();
    /// The rest of standard error, after the program ended.
    std::string readError();
    /// Sends a signal.
    void signal(int number);
    /// Waits for the end; returns the exit code, or 128 + signal.
    int wait();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string pending_;
    bool ended_ = false;
    int exitCode_ = 0;
};

} // namespace vexa::testing
