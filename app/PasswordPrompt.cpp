#include "PasswordPrompt.h"

#include "PasswordFile.h"
#include "StandardInput.h"

#include <iostream>
#include <stdexcept>

namespace vexa {
namespace {

/// One line of standard input, which must be a password of 1 to kMaxHashedPasswordBytes bytes.
std::string readPassword() {
    const std::optional<std::string> line = readInputLine(kMaxHashedPasswordBytes);
    if (!line) {
        throw std::runtime_error("no password given");
    }
    if (line->empty()) {
        throw std::runtime_error("the password is empty");
    }
    if (line->size() > kMaxHashedPasswordBytes) {
        throw std::runtime_error("the password is longer than " + std::to_string(kMaxHashedPasswordBytes) +
                                 " bytes, the most a password hash takes");
    }
    return *line;
}

/// A warning when a password from a pipe ends in blanks: cmd's "echo secret | ..." keeps the
/// space before the bar, and that password is then not the one the user will type. The password
/// is still taken as it was read: a blank at its end may be meant.
void warnOfTrailingBlank(const std::string& password) {
    if (password.ends_with(' ')) {
        std::cerr << "vexa-server: warning: the password ends in a space; cmd's `echo x |` adds one\n";
    } else if (password.ends_with('\t')) {
        std::cerr << "vexa-server: warning: the password ends in a tab\n";
    }
}

} // namespace

std::string readNewPassword() {
    if (!standardInputIsTerminal()) {
        std::string password = readPassword();
        warnOfTrailingBlank(password);
        return password;
    }
    const TerminalEchoOff quiet;
    std::cerr << "Password: " << std::flush;
    const std::string password = readPassword();
    quiet.lineRead();
    std::cerr << "Again: " << std::flush;
    const std::optional<std::string> again = readInputLine(kMaxHashedPasswordBytes);
    quiet.lineRead();
    if (!again) {
        throw std::runtime_error("no password given");
    }
    if (*again != password) {
        throw std::runtime_error("the passwords differ");
    }
    return password;
}

} // namespace vexa
