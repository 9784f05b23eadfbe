#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vexa {

/// What vexa-server was asked to do.
struct ServerCommandLine {
    enum class Action { Serve, Help, Version };
    Action action = Action::Serve;
    long long port = 80;
    std::string display; ///< empty: $DISPLAY
    std::string screen;  ///< the screen back end by name; empty: $VEXA_SCREEN, else the session's
};

/// Reads the arguments (without the program name). Throws std::invalid_argument with a
/// message for the user on anything it does not understand.
ServerCommandLine parseServerCommandLine(const std::vector<std::string>& arguments);

/// The --help text.
std::string serverUsage();

} // namespace vexa
