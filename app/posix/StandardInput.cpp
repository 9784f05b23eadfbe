#include "StandardInput.h"

#include "InputLine.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace vexa {

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }

std::optional<std::string> readInputLine(std::size_t maxBytes) {
    // Byte by byte, so that nothing after the line is taken from the terminal.
    return readLineOf(
        []() -> std::optional<char> {
            char c = 0;
            for (;;) {
                const ssize_t got = ::read(STDIN_FILENO, &c, 1);
                if (got == 1) {
                    return c;
                }
                if (got == 0) {
                    return std::nullopt;
                }
                if (errno != EINTR) {
                    throw std::runtime_error(std::string("cannot read standard input: ") +
                                             std::strerror(errno));
                }
            }
        },
        maxBytes);
}

struct TerminalEchoOff::Saved {
    termios settings{};
};

TerminalEchoOff::TerminalEchoOff() : saved_(std::make_unique<Saved>()) {
    if (::tcgetattr(STDIN_FILENO, &saved_->settings) != 0) {
        throw std::runtime_error(std::string("cannot read the terminal settings: ") + std::strerror(errno));
    }
    termios quiet = saved_->settings;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
        throw std::runtime_error(std::string("cannot turn the echo off: ") + std::strerror(errno));
    }
}

TerminalEchoOff::~TerminalEchoOff() { ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_->settings); }

// ECHONL shows the line end.
void TerminalEchoOff::lineRead() const {}

} // namespace vexa
