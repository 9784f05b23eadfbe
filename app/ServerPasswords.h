#pragma once

#include "HttpServer.h"
#include "ServerCommandLine.h"

#include <functional>
#include <stop_token>
#include <string>

namespace vexa {

/// Loads the password file the command line names into the network options; warnings (passwords
/// without TLS, hashes of different costs) go to log. Throws with the user's message when the
/// file is refused. Returns what reads the file again (a reload request), logging the outcome
/// and keeping the users read before when the file is refused then (a reading stopped through
/// its stop token logs nothing); an empty function when there is no password file.
std::function<void(std::stop_token)> loadPasswords(const ServerCommandLine& command, NetworkOptions& network,
                                                   const std::function<void(const std::string&)>& log);

/// --hash-password: reads a new password without echo and prints "USER:hash". Returns the exit
/// status; throws with the user's message on failure.
int printPasswordLine(const ServerCommandLine& command);

} // namespace vexa
