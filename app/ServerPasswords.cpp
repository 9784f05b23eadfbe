#include "ServerPasswords.h"

#include "BasicCredentials.h"
#include "PasswordFile.h"
#include "PasswordPrompt.h"
#include "ReloadablePasswordFile.h"
#include "ServerPlatform.h"

#include <iostream>
#include <stdexcept>

namespace vexa {

std::function<void(std::stop_token)> loadPasswords(const ServerCommandLine& command, NetworkOptions& network,
                                                   const std::function<void(const std::string&)>& log) {
    if (command.authFile.empty()) {
        return {};
    }
    auto passwords = std::make_shared<ReloadablePasswordFile>(command.authFile);
    if (const std::string& warning = passwords->current()->costWarning(); !warning.empty()) {
        log("warning: " + warning);
    }
    if (command.tlsCertificate.empty()) {
        log(hasTls()
                ? "warning: without --tls-cert, passwords cross the network readable by anyone on the way"
                : "warning: this build has no TLS: passwords cross the network readable by anyone on the "
                  "way; use them on networks you trust only");
    }
    network.passwords = passwords;
    return [passwords, log](std::stop_token stop) {
        log("reading password file " + passwords->path() + " again");
        try {
            const std::shared_ptr<const PasswordFile> users = passwords->reload(stop);
            log("password file " + passwords->path() + " read again: " + std::to_string(users->userCount()) +
                (users->userCount() == 1 ? " user" : " users"));
            if (!users->costWarning().empty()) {
                log("warning: " + users->costWarning());
            }
        } catch (const std::exception& refusal) {
            if (!stop.stop_requested()) {
                log(std::string(refusal.what()) + "; the users read before stay in use");
            }
        }
    };
}

int printPasswordLine(const ServerCommandLine& command) {
    std::string user = command.hashUser;
    if (user.empty()) {
        user = currentUserName();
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
