#pragma once

#include "HttpServer.h"
#include "ServerCommandLine.h"

#include <string>
#include <vector>

namespace vexa {

/// What vexa-server offers on this platform beyond the portable service: TLS where the build
/// has it, the help of the screens it can take the picture from and of its password file, and
/// the name of the user it runs as.

/// The program's arguments after its name, in UTF-8. Windows hands main() its arguments in the
/// legacy code page, so there they are read again from the wide command line.
std::vector<std::string> commandLineArguments(int argc, char** argv);

/// Whether --tls-cert and --tls-key are part of this build.
bool hasTls();

/// The help lines of the screen options (--display, --screen) of this build.
std::string screenOptionsUsage();

/// The help lines of --auth-file: how to make a private password file here.
std::string authFileUsage();

/// Loads the TLS files the command line names into the network options. Throws with the user's
/// message when a file is refused.
void loadTls(const ServerCommandLine& command, NetworkOptions& network);

/// The name of the user this program runs as; empty when it cannot be told.
std::string currentUserName();

} // namespace vexa
