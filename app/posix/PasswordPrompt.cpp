#include "PasswordPrompt.h"

#include "PasswordFile.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace vexa {
namespace {

/// Turns the terminal's echo off for its lifetime.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0) {
            throw std::runtime_error(std::string("cannot read the terminal settings: ") +
                                     std::strerror(errno));
        }
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        if (::tcsetattr(fd_, TCSAFLUSH, &quiet) != 0) {
            throw std::runtime_error(std::string("cannot turn the echo off: ") + std::strerror(errno));
        }
    }
    ~EchoOff() { ::tcsetattr(fd_, TCSAFLUSH, &saved_); }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int fd_;
    termios saved_{};
};

std::string tooLong() {
    return "the password is longer than " + std::to_string(kMaxHashedPasswordBytes) +
           " bytes, the most a crypt(3) hash takes";
}

/// One line of standard input without its line end; read byte by byte so nothing after it is
/// taken from the terminal.
std::string readLine() {
    std::string line;
    while (true) {
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (line.empty()) {
                throw std::runtime_error("no password given");
            }
            break;
        }
        if (c == '\n') {
            break;
        }
        if (line.size() > kMaxHashedPasswordBytes) {
            throw std::runtime_error(tooLong());
        }
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

void checkPassword(const std::string& password) {
    if (password.empty()) {
        throw std::runtime_error("the password is empty");
    }
    if (password.size() > kMaxHashedPasswordBytes) {
        throw std::runtime_error(tooLong());
    }
}

} // namespace

std::string readNewPassword() {
    if (::isatty(STDIN_FILENO) == 0) {
        std::string password = readLine();
        checkPassword(password);
        return password;
    }
    const EchoOff quiet(STDIN_FILENO);
    std::cerr << "Password: " << std::flush;
    std::string password = readLine();
    checkPassword(password);
    std::cerr << "Again: " << std::flush;
    const std::string again = readLine();
    if (again != password) {
        throw std::runtime_error("the passwords differ");
    }
    return password;
}

} // namespace vexa
