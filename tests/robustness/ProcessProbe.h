#pragma once

#include <cstdint>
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

/// TCP connections of this machine whose local port is `port` and that still hold a socket:
/// every state but listening and TIME_WAIT (a server's accepted connections, lingering ones too).
int connectionsOnLocalPort(std::uint16_t port);

/// Raises this process's open-file limit to its hard limit (children inherit it).
void raiseDescriptorLimit();

} // namespace vexa::testing
