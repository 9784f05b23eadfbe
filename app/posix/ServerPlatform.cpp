#include "ServerPlatform.h"

#include "BasicCredentials.h"
#include "PasswordFile.h"
#include "PasswordPrompt.h"
#include "ReloadablePasswordFile.h"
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

std::function<void()> loadPasswordsAndTls(const ServerCommandLine& command, NetworkOptions& network,
                                          const std::function<void(const std::string&)>& log) {
    std::function<void()> reload;
    if (!command.authFile.empty()) {
        auto passwords = std::make_shared<ReloadablePasswordFile>(command.authFile);
        if (const std::string& warning = passwords->current()->costWarning(); !warning.empty()) {
            log("warning: " + warning);
        }
        if (command.tlsCertificate.empty()) {
            log("warning: without --tls-cert, passwords cross the network readable by anyone on the way");
        }
        network.passwords = passwords;
        reload = [passwords, log] {
            try {
                const std::shared_ptr<const PasswordFile> users = passwords->reload();
                log("password file " + passwords->path() + " read again: " +
                    std::to_string(users->userCount()) + (users->userCount() == 1 ? " user" : " users"));
                if (!users->costWarning().empty()) {
                    log("warning: " + users->costWarning());
                }
            } catch (const std::exception& refusal) {
                log(std::string(refusal.what()) + "; the users read before stay in use");
            }
        };
    }
    if (!command.tlsCertificate.empty()) {
        network.tls = TlsContext::load(command.tlsCertificate, command.tlsKey);
    }
    return reload;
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
    // The whole line is made before anything is printed: a failure prints nothing but its reason.
    const std::string line = user + ':' + hashPassword(readNewPassword());
    std::cout << line << std::endl;
    return 0;
}

} // namespace vexa
