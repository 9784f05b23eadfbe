#include "ProcessProbe.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace vexa::testing {
namespace {

int countEntries(const std::string& folder) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

} // namespace

int connectionsOnLocalPort(std::uint16_t port) {
    constexpr unsigned kTimeWait = 0x06;
    constexpr unsigned kListen = 0x0A;
    int count = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream lines(table);
        std::string line;
        std::getline(lines, line); // the heading
        while (std::getline(lines, line)) {
            // "  sl  local_address rem_address   st ...": ADDRESS:PORT in hex, the state in hex.
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const std::size_t colon = local.rfind(':');
            if (colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != port) {
                continue;
            }
            const unsigned st = static_cast<unsigned>(std::stoul(state, nullptr, 16));
            count += st != kTimeWait && st != kListen ? 1 : 0;
        }
    }
    return count;
}

long ProcessProbe::statusKb(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

int ProcessProbe::openDescriptors() const { return countEntries("/proc/" + std::to_string(pid) + "/fd"); }

int ProcessProbe::threads() const { return countEntries("/proc/" + std::to_string(pid) + "/task"); }

long ProcessProbe::residentKb() const { return statusKb("VmRSS"); }

long ProcessProbe::virtualKb() const { return statusKb("VmSize"); }

void raiseDescriptorLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace vexa::testing
