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
};

/// Raises this process's open-file limit to its hard limit (children inherit it).
void raiseDescriptorLimit();

} // namespace vexa::testing
