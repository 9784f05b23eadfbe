#pragma once

#include "NetworkRange.h"

#include <optional>
#include <string>
#include <vector>

namespace vexa {

/// What vexa-server was asked to do.
struct ServerCommandLine {
    enum class Action { Serve, Help, Version, HashPassword };
    Action action = Action::Serve;
    long long port = 80;
    std::string display; ///< empty: $DISPLAY
    std::string screen;  ///< the screen back end by name; empty: $VEXA_SCREEN, else the session's

    // Network options; none given serves as the desktop program does.
    std::vector<std::string> bindAddresses; ///< empty: all IPv4 addresses
    AllowList allow;                        ///< empty: every client
    std::string authFile;                   ///< empty: no password asked
    std::string tlsCertificate;             ///< both set, or neither
    std::string tlsKey;
    bool stream = false;

    std::string hashUser; ///< --hash-password: the user of the line (empty: the current user)
};

/// Reads the arguments (without the program name). Throws std::invalid_argument with a
/// message for the user on anything it does not understand.
ServerCommandLine parseServerCommandLine(const std::vector<std::string>& arguments);

/// The --help text.
std::string serverUsage();

} // namespace vexa
