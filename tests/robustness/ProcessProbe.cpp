#include "ProcessProbe.h"

#include <filesystem>
#include <fstream>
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
