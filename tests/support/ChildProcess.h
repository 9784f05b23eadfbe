#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vexa::testing {

/// A program started by a test with its standard output and error on pipes.
class ChildProcess {
public:
    /// Starts `program` with `arguments`; `environment` entries are set on top of ours (an empty
    /// value removes the variable).
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// The next line of standard output (without the line feed); empty at its end.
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
