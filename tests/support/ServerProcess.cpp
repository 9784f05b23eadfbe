/*
 * Starts the server program as a child process and learns its port from the first line it prints,
 * so construction waits for that line. The display form only prepares an environment for the
 * general one.
 */
#include "ServerProcess.h"

#include <regex>

namespace vexa::testing {

ServerProcess::ServerProcess(const std::string& program, const std::string& display,
                             const std::vector<std::string>& arguments)
    : ServerProcess(program, arguments,
                    {{"DISPLAY", display},
                     {"LANG", "C.UTF-8"},
                     {"VEXA_SCREEN", ""},
                     {"WAYLAND_DISPLAY", ""},
                     {"XDG_SESSION_TYPE", ""}}) {}

ServerProcess::ServerProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment)
    : process_(program, arguments, environment) {
    startLine_ = process_.readLine();
    std::smatch match;
    if (std::regex_search(startLine_, match,
                          std::regex("listening on (?:\\[[0-9a-f:.]*\\]|[0-9.]+):([0-9]+)"))) {
        port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
    }
}

} // namespace vexa::testing
