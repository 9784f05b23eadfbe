#include "ServerPlatform.h"

#include "BasicCredentials.h"
#include "PasswordFile.h"
#include "PasswordPrompt.h"
#include "Transport.h"

#include <iostream>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace vexa {

bool hasPasswordsAndTls() { return true; }

std::string screenOptionsUsage() {
    return "      --display NAME  X display to capture (default: $DISPLAY)\n"
           "      --screen NAME   where the picture comes from: portal (a Wayland desktop,\n"
           "                    through xdg-desktop-portal and PipeWire), x11 (the X\n"
           "                    display) or test-pattern (colour bars, no display needed);\n"
           "                    default: $VEXA_SCREEN, else portal in a Wayland session\n"
           "                    (also with XWayland), else x11\n";
}

void loadPasswordsAndTls(const ServerCommandLine& command, NetworkOptions& network,
                         const std::function<void(const std::string&)>& log) {
    if (!command.authFile.empty()) {
        network.passwords = std::make_shared<PasswordFile>(PasswordFile::load(command.authFile));
        if (command.tlsCertificate.empty()) {
            log("warning: without --tls-cert, passwords cross the network readable by anyone on the way");
        }
    }
    if (!command.tlsCertificate.empty()) {
        network.tls = TlsContext::load(command.tlsCertificate, command.tlsKey);
    }
}

int printPasswordLine(const ServerCommandLine& command) {
    std::string user = command.hashUser;
    if (user.empty()) {
        const passwd* account = ::getpwuid(::getuid());
        user = account != nullptr && account->pw_name != nullptr ? account->pw_name : "";
        if (!isValidUserName(user)) {
            throw std::runtime_error(
                "cannot tell your user name; give one: vexa-server --hash-password NAME");
        }
    }
    const std::string password = readNewPassword();
    std::cout << user << ':' << hashPassword(password) << std::endl;
    return 0;
}

} // namespace vexa
