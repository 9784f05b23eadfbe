#include "ServerPlatform.h"

#include <stdexcept>

namespace vexa {

// Passwords (crypt(3) hashes) and TLS (OpenSSL) are not part of the Windows build yet: the
// command line refuses their options.
bool hasPasswordsAndTls() { return false; }

std::string screenOptionsUsage() {
    return "      --screen NAME   where the picture comes from: gdi (the primary monitor of\n"
           "                    this session) or test-pattern (colour bars);\n"
           "                    default: %VEXA_SCREEN%, else gdi\n";
}

std::function<void()> loadPasswordsAndTls(const ServerCommandLine&, NetworkOptions&,
                                          const std::function<void(const std::string&)>&) {
    return {};
}

int printPasswordLine(const ServerCommandLine&) {
    throw std::runtime_error("--hash-password is not available in the Windows build");
}

} // namespace vexa
