#pragma once

#include "ChildProcess.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vexa::testing {

/// vexa-server started on a display, with the port read back from its start-up line
/// (0 when it did not start).
class ServerProcess {
public:
    ServerProcess(const std::string& program, const std::string& display,
                  const std::vector<std::string>& arguments = {"--port", "0"});
    /// Started with `environment` over the test's own instead of a display's (ChildProcess's rules).
    ServerProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment);

    ChildProcess& process() { return process_; }
    std::uint16_t port() const { return port_; }
    const std::string& startLine() const { return startLine_; }

private:
    ChildProcess process_;
    std::string startLine_;
    std::uint16_t port_ = 0;
};

} // namespace vexa::testing
