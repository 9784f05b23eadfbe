#include "ServerPlatform.h"

#include "Transport.h"

#include <pwd.h>
#include <unistd.h>

namespace vexa {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool hasTls() { return true; }

std::string screenOptionsUsage() {
    return "      --display NAME  X display to capture (default: $DISPLAY)\n"
           "      --screen NAME   where the picture comes from: portal (a Wayland desktop,\n"
           "                    through xdg-desktop-portal and PipeWire), x11 (the X\n"
           "                    display) or test-pattern (colour bars, no display needed);\n"
           "                    default: $VEXA_SCREEN, else portal in a Wayland session\n"
           "                    (also with XWayland), else x11\n";
}

std::string authFileUsage() {
    return "      --auth-file FILE  ask for a user name and password (HTTP Basic); FILE has\n"
           "                    user:hash lines and must not be readable by others, e.g.\n"
           "                    (umask 077; vexa-server --hash-password alice >> users)\n"
           "                    (use it with --tls-cert: Basic sends the password readable);\n"
           "                    SIGHUP reads FILE again\n";
}

void loadTls(const ServerCommandLine& command, NetworkOptions& network) {
    if (!command.tlsCertificate.empty()) {
        network.tls = TlsContext::load(command.tlsCertificate, command.tlsKey);
    }
}

std::string currentUserName() {
    const passwd* account = ::getpwuid(::getuid());
    return account != nullptr && account->pw_name != nullptr ? account->pw_name : "";
}

} // namespace vexa
