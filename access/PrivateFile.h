#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace vexa {

/// Why readPrivateFile refused a file.
class PrivateFileError : public std::runtime_error {
public:
    PrivateFileError(const std::string& name, std::string reason, bool sharedWithOthers)
        : std::runtime_error(name + reason), reason_(std::move(reason)), sharedWithOthers_(sharedWithOthers) {
    }

    /// The fault and its mending, without the file's name.
    const std::string& reason() const { return reason_; }
    /// Whether the fault is that others may read or change the file.
    bool sharedWithOthers() const { return sharedWithOthers_; }

private:
    std::string reason_;
    bool sharedWithOthers_;
};

/// The text of a file holding a secret (the password file, the TLS key), read whole.
///
/// The file is opened once, without blocking (a FIFO or a device cannot hold the caller in the
/// open), and everything is decided on that open file, which is then the one read: no second
/// opening by name that another file could have been swapped in for. A symbolic link is followed,
/// and what is checked is the file it leads to (certbot's keys are links into its archive).
///
/// The rule, one for every secret:
/// - it is a regular file (no folder, FIFO, socket or device);
/// - on POSIX, nobody but its owner and group can read it, nobody but its owner can change it: no
///   bit for others, no group write (group reading is allowed, 640, as Debian's ssl-cert group
///   keeps keys; group execute lets nobody read or change the file and is allowed too);
/// - on Windows, its access list grants none of the wide groups (Everyone, Users, Authenticated
///   Users, Guests, ANONYMOUS LOGON) reading or changing it or its list, and it has a list;
/// - it holds at most `maxBytes`.
///
/// Throws PrivateFileError, "`label` `path`: " followed by the fault and its mending, when the file
/// cannot be read or breaks the rule.
std::string readPrivateFile(const std::string& path, std::string_view label, std::size_t maxBytes);

/// A file size for a message: "1 MiB", "300 bytes".
inline std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kMiB = 1024 * 1024;
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

} // namespace vexa
