#pragma once

#include "HttpServer.h"
#include "ServerCommandLine.h"

#include <functional>
#include <string>

namespace vexa {

/// What vexa-server offers on this platform beyond the portable service: passwords and TLS
/// where the build has them, and the screens it can take the picture from.

/// Whether --auth-file, --tls-cert, --tls-key and --hash-password are part of this build.
bool hasPasswordsAndTls();

/// The help lines of the screen options (--display, --screen) of this build.
std::string screenOptionsUsage();

/// Loads the password file and the TLS files the command line names into the network options;
/// warnings (passwords without TLS, hashes of different costs) go to log. Throws with the user's
/// message when a file is refused. Returns what reads the password file again (a reload request),
/// logging the outcome and keeping the users read before when the file is refused then; an empty
/// function when there is no password file.
std::function<void()> loadPasswordsAndTls(const ServerCommandLine& command, NetworkOptions& network,
                                          const std::function<void(const std::string&)>& log);

/// --hash-password: reads a new password without echo and prints "USER:hash". Returns the exit
/// status; throws with the user's message on failure.
int printPasswordLine(const ServerCommandLine& command);

} // namespace vexa
