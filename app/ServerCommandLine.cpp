#include "ServerCommandLine.h"

#include "IntegerText.h"
#include "TextCase.h"

#include <stdexcept>

namespace vexa {
namespace {

long long portValue(const std::string& text) {
    const std::optional<std::int32_t> value = parseInteger(text);
    if (!value) {
        throw std::invalid_argument("'" + text + "' is not a port number");
    }
    return *value;
}

} // namespace

ServerCommandLine parseServerCommandLine(const std::vector<std::string>& arguments) {
    ServerCommandLine command;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&](const std::string& option) -> const std::string& {
            if (i + 1 >= arguments.size()) {
                throw std::invalid_argument(option + " needs a value");
            }
            return arguments[++i];
        };
        if (argument == "-h" || argument == "--help") {
            command.action = ServerCommandLine::Action::Help;
        } else if (argument == "-V" || argument == "--version") {
            command.action = ServerCommandLine::Action::Version;
        } else if (argument == "-p" || argument == "--port") {
            command.port = portValue(value(argument));
        } else if (argument.starts_with("--port=")) {
            command.port = portValue(argument.substr(7));
        } else if (argument.size() >= 3 && equalsIgnoringCase(argument.substr(0, 3), "/p:")) {
            command.port = portValue(argument.substr(3));
        } else if (argument == "--display") {
            command.display = value(argument);
        } else if (argument.starts_with("--display=")) {
            command.display = argument.substr(10);
        } else if (argument == "--screen") {
            command.screen = value(argument);
        } else if (argument.starts_with("--screen=")) {
            command.screen = argument.substr(9);
        } else {
            throw std::invalid_argument("unknown argument '" + argument + "'");
        }
    }
    return command;
}

std::string serverUsage() {
    return "Usage: vexa-server [--port N] [--display NAME] [--screen NAME]\n"
           "Serves a JPEG picture of the screen over HTTP: GET /capture?z=PERCENT&d&t\n"
           "\n"
           "  -p, --port N      TCP port to listen on, all IPv4 addresses (default 80;\n"
           "                    0 picks a free port). /p:N is accepted too.\n"
           "      --display NAME  X display to capture (default: $DISPLAY)\n"
           "      --screen NAME   where the picture comes from: x11 (the X display) or\n"
           "                    test-pattern (colour bars, no display needed); default:\n"
           "                    $VEXA_SCREEN, else the session's screen\n"
           "  -h, --help        show this help and exit\n"
           "  -V, --version     show the version and exit\n"
           "\n"
           "Query parameters of /capture: z=size in percent (low 8 bits, default 100),\n"
           "d = stamp the date, t = stamp the time.\n"
           "Stops cleanly on SIGINT or SIGTERM. Exit status: 0 after a clean stop,\n"
           "1 when the service cannot start or stop, 2 on a bad command line.\n";
}

} // namespace vexa
