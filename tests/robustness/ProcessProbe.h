#pragma once

#include <string>
#include <sys/types.h>

namespace vexa::testing {

/// What /proc tells about a process: open descriptors, threads, resident memory.
struct ProcessProbe {
    pid_t pid;

    int openDescriptors() const;
    int threads() const;
    /// VmRSS in kB.
    long residentKb() const;
    /// VmSize (address space in use) in kB.
    long virtualKb() const;
    /// A "kB" line of /proc/PID/status; -1 when missing.
    long statusKb(const std::string& field) const;
};

/// Raises this process's open-file limit to its hard limit (children inherit it).
void raiseDescriptorLimit();

} // namespace vexa::testing
